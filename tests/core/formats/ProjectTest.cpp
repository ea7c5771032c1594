/*
 * Follows a saved study from its settings to JSON text and back into a working state. Projects are
 * written with ProjectText, read with ParseProject and compared as a whole; edited copies of a
 * written text check that the reader refuses bad values and names the key at fault. Other tests
 * stamp a data file with its size and SHA-256, then read it again after it was moved or changed.
 * The last group applies a project and its data to an AnalysisState and captures a project from
 * it. Writer and reader both take the project's own path, because data paths can be relative to
 * it.
 */
#include "core/formats/Project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "core/models/FitState.h"
#include "core/formats/ProjectData.h"
#include "core/state/ProjectState.h"
#include "core/formats/Sha256.h"
#include "core/Version.h"
#include "tests/support/TempFolder.h"

namespace kardelo {
namespace {

// ---- SHA-256 ----

TEST(Sha256, GivesTheDigestsOfFips180AndOfHashlib) {
  // FIPS 180-4's examples, a million 'a', and bytes of every value (Python's hashlib).
  std::string all_bytes;
  // Three rounds of 256 bytes make 768, exactly twelve 64-byte blocks, so the closing padding has
  // to fill a thirteenth block by itself. Byte values from 128 up also reveal a digest that takes
  // char as signed.
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  }
  // The third message has 56 letters, a corner case: SHA-256 appends at least nine bytes, a marker
  // and an eight-byte length, and 56 + 9 = 65 does not fit in one 64-byte block, so the padding
  // runs on into a second.
  const struct {
    std::string Message;
    const char* Digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {all_bytes, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message.size());
    EXPECT_EQ(Sha256Hex(c.Message), c.Digest);
    // Fed in pieces of every length across the 64-byte blocks: the same.
    for (std::size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u}) {
      // A new object for each piece length, as Finish ends a digest. For the empty message the
      // loop below never calls Add, and Finish must still give the digest of no bytes.
      Sha256 sha;
      // substr shortens the last piece when fewer bytes are left. The start stays below the size,
      // so it cannot throw.
      for (std::size_t at = 0; at < c.Message.size(); at += piece) sha.Add(std::string_view(c.Message).substr(at, piece));
      EXPECT_EQ(HexDigest(sha.Finish()), c.Digest) << "pieces of " << piece;
      // The message of a million letters is fed in single bytes only, a million calls to Add; the
      // other six lengths are skipped for it.
      if (c.Message.size() > 100000) break;
    }
  }
}

TEST(StampFile, StampsARegularFileAndRefusesAFifoWithoutOpeningIt) {
  testing::TempFolder folder;
  const std::string path = folder.Write("zinc.csv", "x,y,zinc\n1,2,3\n4,5,6\n7,8,9\n");
  const Outcome<FileStamp> stamp = StampFile(path);
  ASSERT_TRUE(stamp) << stamp.Problem;
  // The size counts the line ends: 9 bytes for the header and 3 times 6 for the rows make 27.
  EXPECT_EQ(stamp->Size, 27u);
  EXPECT_EQ(stamp->Sha256, "7476066ffa58f8ee40175146ed633a69dc51c702c258582e2d34ed42d482c8c8");

  const std::string fifo = (folder.Path() / "pipe").string();
  // Nobody writes to this pipe, so opening it for reading would wait without end. The kind of file
  // has to be found out before the file is opened; a hang here means that order was lost.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(StampFile(fifo).Problem, fifo + " is not a regular file.");
  EXPECT_EQ(StampFile((folder.Path() / "gone.csv").string()).Problem, "There is no file " + (folder.Path() / "gone.csv").string() + ".");
}

// ---- the file ----

// A project whose data file is /data/zinc.csv, saved as /data/study.kardelo.
Project BaseProject() {
  Project p;
  p.Data.Path = "/data/zinc.csv";
  p.Data.Size = 4711;
  // The reader wants 64 lowercase hex digits and cannot tell from the text whether they fit a
  // file, so one repeated digit serves where no data file is read.
  p.Data.Sha256 = std::string(64, 'a');
  p.Import.X.Name = "x";
  p.Import.Y.Name = "y";
  p.Import.Value.Name = "zinc";
  p.Description = "Zinc ppm";
  return p;
}

// The writer shortens /data/zinc.csv to zinc.csv because both files lie in /data, and the reader
// joins the name to the project's folder again. With different paths on the two sides the data
// path would not come back equal.
const std::string kProjectPath = "/data/study.kardelo";

Outcome<Project> RoundTrip(const Project& p) {
  const Outcome<std::string> text = ProjectText(p, kProjectPath);
  // A refusal by the writer is handed on as this function's own, so the caller gets one message
  // whichever half failed, and the text is used only when there is one.
  if (!text) return Outcome<Project>::Failure(text.Problem);
  return ParseProject(*text, kProjectPath);
}

TEST(ProjectFile, EachSettingReadsBackAsItWasWritten) {
  // One structure has no anisotropy, the other has its own, and the model as a whole has a third
  // setting. A value read into the wrong place, or an absent one filled in, would make the
  // comparison fail.
  VariogramModel nested{0.05, {{Model::Spherical, 0.3, 300.0, std::nullopt}, {Model::Exponential, 0.2, 900.0, Anisotropy{30.0, 0.25}}},
                        Anisotropy{45.0, 0.5}};
  // Change turns a base project into the one to be saved. Some cases set several fields because
  // the reader refuses one without the other: holes need an elevation, a 3-D anisotropy needs
  // structures and the downhole nugget needs holes.
  const struct {
    const char* Setting;
    std::function<void(Project&)> Change;
  } cases[] = {
      {"data size", [](Project& p) { p.Data.Size = 18446744073709551615u; }},
      {"data checksum", [](Project& p) { p.Data.Sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"; }},
      {"classic layout", [](Project& p) { p.Data.Layout = ProjectLayout::Classic; }},
      {"data elsewhere", [](Project& p) { p.Data.Path = "/elsewhere/zinc.csv"; }},
      {"data below", [](Project& p) { p.Data.Path = "/data/soil/2024/zinc.csv"; }},
      {"column by number", [](Project& p) { p.Import.Y = ProjectColumn{"", 4}; }},
      {"column name with text", [](Project& p) { p.Import.Value.Name = "Zn \"ppm\", µg/g\t"; }},
      {"missing codes", [](Project& p) { p.Import.MissingCodes = {-999.0, -99.5, 1e300}; }},
      {"delimiter", [](Project& p) { p.Import.Separator = Delimiter::Semicolon; }},
      {"blanks", [](Project& p) { p.Import.Separator = Delimiter::Blanks; }},
      {"decimal", [](Project& p) { p.Import.Decimal = DecimalMark::Comma; }},
      {"elevation", [](Project& p) { p.Import.Elevation = ProjectColumn{"elev", 0}; }},
      {"elevation and hole", [](Project& p) {
         p.Import.Elevation = ProjectColumn{"", 4};
         p.Import.Hole = ProjectColumn{"bhid", 0};
       }},
      {"description", [](Project& p) { p.Description = "log Zn <b>bold</b> %s {}"; }},
      {"calculated", [](Project& p) { p.Variogram = {true, 50.0, 1000.0, {}}; }},
      {"bins", [](Project& p) { p.Variogram = {true, 0.3, 3.0, {}}; }},
      {"estimator", [](Project& p) { p.Variogram.Options.Estimate = Estimator::CressieHawkins; }},
      {"directions", [](Project& p) { p.Variogram.Options.Azimuths = {0.0, 45.0, 90.0, 135.0}; }},
      {"tolerance", [](Project& p) { p.Variogram.Options.Tolerance = 12.5; }},
      {"bandwidth", [](Project& p) { p.Variogram.Options.Bandwidth = 250.0; }},
      {"dips", [](Project& p) {
         p.Variogram.Options.Azimuths = {0.0, 45.0};
         // Each of the last four members is given in one entry and left out in the other, so both
         // forms are checked for each: a number must come back as that number and an absent one as
         // absent.
         p.Variogram.Options.Dips = {DirectionDip{-90.0, 90.0, std::nullopt, 5.0, std::nullopt}, DirectionDip{-12.5, std::nullopt, 30.0, std::nullopt, 2.5}};
       }},
      {"dip tolerance and vertical bandwidth", [](Project& p) {
         p.Variogram.Options.Azimuths = {30.0};
         p.Variogram.Options.DipTolerance = 7.5;
         p.Variogram.Options.VerticalBandwidth = 4.0;
       }},
      {"pairs within holes", [](Project& p) { p.Variogram.Options.Pairs = HolePairs::WithinHoles; }},
      {"pairs between holes", [](Project& p) { p.Variogram.Options.Pairs = HolePairs::BetweenHoles; }},
      {"transform", [](Project& p) { p.Prepare.Transform.Kind = TransformKind::Log10; }},
      {"indicator", [](Project& p) { p.Prepare.Transform = {TransformKind::Indicator, 150.25}; }},
      {"trend", [](Project& p) { p.Prepare.Trend = TrendKind::Quadratic; }},
      {"normal scores", [](Project& p) { p.Prepare.Transform.Kind = TransformKind::NormalScores; }},
      {"cell declustering", [](Project& p) { p.Prepare.Declustering = {DeclusteringMethod::Cell, 22.64, 7, std::nullopt}; }},
      {"polygons in a region", [](Project& p) {
         p.Prepare.Declustering = {DeclusteringMethod::Polygon, 0.0, 5, Rectangle{-10.5, 0.0, 260.0, 300.25}};
       }},
      {"masked lines", [](Project& p) { p.MaskedLines = {3, 17, 42, 43, 44, 9007199254740992}; }},
      {"model", [](Project& p) { p.Model = {Model::Gaussian, 0.1, 1.5, 333.0, std::nullopt}; }},
      {"power model", [](Project& p) { p.Model = {Model::Power, 0.0, 0.0, 1.25, std::nullopt}; }},
      {"structures", [&](Project& p) { p.Model.Structures = nested; }},
      {"weighting", [](Project& p) { p.Fit.Weights = Weighting::Cressie; }},
      {"min pairs", [](Project& p) { p.Fit.MinPairs = 30; }},
      {"fit anisotropy", [](Project& p) { p.Fit.FitAnisotropy = true; }},
      {"holds", [](Project& p) {
         p.Fit.Holds.Nugget = true;
         // The two lists are held at different indexes, the third range and the second partial
         // sill, so swapped lists or entries shifted by one would show.
         p.Fit.Holds.Range[2] = true;
         p.Fit.Holds.PartialSill[1] = true;
         p.Fit.Holds.Ratio = true;
       }},
      {"range bound", [](Project& p) { p.Fit.Holds.RangeMax = 2500.0; }},
      {"last fit", [](Project& p) { p.Fit.Last = FitRecord{Model::Exponential, 0.01, 0.9, 410.0, Weighting::Ordinary, 0.000123}; }},
      {"last nested fit", [&](Project& p) { p.Fit.LastNested = NestedFitRecord{nested, Weighting::Cressie, 12.5, 13.75}; }},
      {"cross-validation", [](Project& p) { p.CrossValidation = {true, {16, 250.0}}; }},
      {"pair counts", [](Project& p) { p.ShowPairCounts = true; }},
      {"report header", [](Project& p) { p.Report = {"Acme Soils", "1 Main St", "Meuse 2024", true, ReportPaper::Default}; }},
      {"no logo", [](Project& p) { p.Report.Logo = false; }},
      {"paper", [](Project& p) { p.Report.Paper = ReportPaper::A4; }},
      {"further values", [](Project& p) { p.Import.MoreValues = {ProjectColumn{"lead", 0}, ProjectColumn{"", 7}}; }},
      {"3-D anisotropy", [&](Project& p) {
         p.Model.Structures = nested;
         // The comparison is exact, so angles with long decimals and a ratio of 1/3, which no
         // finite decimal equals, must be written with enough digits to give the same double
         // again.
         p.Model.Anisotropy = Anisotropy3d{18.844508520504458, -31.019493792241974, 177.75785246495096, 0.50837814841129148, 1.0 / 3.0};
       }},
      {"a fitted 3-D anisotropy", [&](Project& p) {
         p.Model.Structures = nested;
         p.Model.Anisotropy = Anisotropy3d{30.0, -10.0, 0.0, 0.5, 0.25};
         // The flag is stored inside the anisotropy's own object in the file, so it can be kept
         // only together with an anisotropy.
         p.Model.AnisotropyFitted = true;
       }},
      {"several variables", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // An empty list of structures means that no coregionalization is fitted. The last flag,
         // cross-validation, has to be false then, since the reader refuses cokriging without a
         // fitted model.
         p.Variables = ProjectVariables{CrossKind::Pseudo, {}, LmcScaling::Raw, false};
       }},
      {"a coregionalization and its cokriging", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}, ProjectColumn{"cu", 0}};
         p.Variables = ProjectVariables{CrossKind::Cross, {Model::Spherical, Model::Exponential}, LmcScaling::Standardised, true};
       }},
      {"an anisotropic coregionalization with a held range, azimuth and ratio", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // Held ranges go by the structure's position: the first is free and the second is held at
         // 412.5. The third is not given here and must come back as free too, though the file has
         // one entry per structure.
         p.Variables = ProjectVariables{CrossKind::Cross, {Model::Spherical, Model::Gaussian, Model::Exponential}, LmcScaling::Raw, false,
                                        {std::nullopt, 412.5}, true, 157.5, 1.0 / 3.0};
       }},
      {"an anisotropic coregionalization searched whole", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // Anisotropic with neither azimuth nor ratio held is a state of its own, different from
         // isotropic. In the file the first is an object whose entries are null, the second a
         // plain null.
         p.Variables = ProjectVariables{CrossKind::Pseudo, {Model::Spherical}, LmcScaling::Standardised, true, {}, true, std::nullopt, std::nullopt};
       }},
      {"an isotropic coregionalization with its first range held", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // 0.1 + 0.2 is the double 0.30000000000000004 and not 0.3, so a range written with too
         // few digits would not compare equal after reading.
         p.Variables = ProjectVariables{CrossKind::Cross, {Model::Exponential, Model::Spherical}, LmcScaling::Raw, false, {0.1 + 0.2}, false,
                                        std::nullopt, std::nullopt};
       }},
      {"3-D holds", [](Project& p) {
         p.Import.Elevation = ProjectColumn{"elev", 0};
         // These holds are refused for a study in the plan, so the case needs an elevation column.
         // The fourth choice, the downhole nugget, stays false because there are no holes.
         p.Fit.Holds3d = Fit3dChoices{true, false, true, false};
       }},
      {"downhole nugget", [](Project& p) {
         p.Import.Elevation = ProjectColumn{"elev", 0};
         p.Import.Hole = ProjectColumn{"bhid", 0};
         p.Fit.Holds3d = Fit3dChoices{false, true, false, true};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    // Each case starts from a fresh base project, so settings never pile up from one case to the
    // next.
    Project changed = BaseProject();
    c.Change(changed);
    // Without this check a case that sets a field to the value it already has would pass even if
    // the field were never written. A new setting must therefore be changed to something other
    // than its default.
    ASSERT_FALSE(changed == BaseProject()) << "the case changes nothing";
    const Outcome<Project> read = RoundTrip(changed);
    ASSERT_TRUE(read) << read.Problem;
    EXPECT_TRUE(*read == changed);
  }
}

// A study in the plan is written as format 1, as before; one in 3-D as
// format 2, which names its elevation and hole columns.
TEST(ProjectFile, OnlyASurveyIn3dIsWrittenInFormat2) {
  Project plan = BaseProject();
  const Outcome<std::string> planText = ProjectText(plan, "/data/study.kardelo");
  ASSERT_TRUE(planText) << planText.Problem;
  EXPECT_NE(planText->find("\"format\": 1"), std::string::npos);
  // A plan study must not mention the column at all, not even as null: the reader refuses keys
  // that the stated format does not know.
  EXPECT_EQ(planText->find("elevation"), std::string::npos);
  Project space = BaseProject();
  space.Import.Elevation = ProjectColumn{"elev", 0};
  space.Import.Hole = ProjectColumn{"bhid", 0};
  const Outcome<std::string> spaceText = ProjectText(space, "/data/study.kardelo");
  ASSERT_TRUE(spaceText) << spaceText.Problem;
  EXPECT_NE(spaceText->find("\"format\": 2"), std::string::npos);
  EXPECT_NE(spaceText->find("\"elevation\": {\n      \"name\": \"elev\"\n    }"), std::string::npos) << *spaceText;
  EXPECT_NE(spaceText->find("\"hole\": {\n      \"name\": \"bhid\"\n    }"), std::string::npos);
  // The writer puts this combination down without complaint and the reader refuses it. Rules
  // between settings are thus enforced on opening, whatever program wrote the file.
  Project holesAlone = BaseProject();
  holesAlone.Import.Hole = ProjectColumn{"bhid", 0};
  const Outcome<std::string> holesText = ProjectText(holesAlone, "/data/study.kardelo");
  ASSERT_TRUE(holesText);
  EXPECT_EQ(ParseProject(*holesText, "/data/study.kardelo").Problem, "import.hole: holes need an elevation column.");
}

// Replaces the first `from` in `text` by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // A text that is not found is left as it was. For the refusals below that does not hide a stale
  // search text: the unchanged project would be read without an error and the test would fail.
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A study in 3-D keeps its trend and the height of its cells: cubes in
// format 2 as before, other cuboids in format 3 under a key of its own,
// which a study in the plan never has.
TEST(ProjectFile, AStudyIn3dKeepsItsTrendAndTheHeightOfItsCells) {
  Project space = BaseProject();
  space.Import.Elevation = ProjectColumn{"elev", 0};
  space.Prepare.Trend = TrendKind::Quadratic;
  // The last member is the height factor. At 1.0 the cells are cubes, which format 2 implies by
  // having no key for them, so leaving it out loses nothing.
  space.Prepare.Declustering = {DeclusteringMethod::Cell, 25, 4, std::nullopt, 1.0};
  const Outcome<Project> back = RoundTrip(space);
  ASSERT_TRUE(back) << back.Problem;
  EXPECT_EQ(back->Prepare.Trend, TrendKind::Quadratic);
  EXPECT_EQ(back->Prepare.Declustering, space.Prepare.Declustering);
  const Outcome<std::string> cubes = ProjectText(space, kProjectPath);
  ASSERT_TRUE(cubes);
  EXPECT_NE(cubes->find("\"format\": 2,"), std::string::npos);
  EXPECT_EQ(cubes->find("vertical_factor"), std::string::npos);

  // Any factor but 1 has to be said, and the file moves up to format 3 for it.
  space.Prepare.Declustering.VerticalFactor = 0.2;
  const Outcome<std::string> flat = ProjectText(space, kProjectPath);
  ASSERT_TRUE(flat) << flat.Problem;
  EXPECT_NE(flat->find("\"format\": 3,"), std::string::npos);
  EXPECT_NE(flat->find("\"vertical_factor\": 0.2"), std::string::npos) << *flat;
  const Outcome<Project> flatBack = ParseProject(*flat, kProjectPath);
  ASSERT_TRUE(flatBack) << flatBack.Problem;
  EXPECT_EQ(flatBack->Prepare.Declustering, space.Prepare.Declustering);
  // Format 3 in 3-D always has the key.
  std::string unsaid = *flat;
  // The cut runs from the comma before the key to the end of its line. That leaves valid JSON only
  // because the key is the last one in its object; if another followed, the comma between the two
  // neighbours would be lost too.
  const std::size_t key = unsaid.find("\"vertical_factor\"");
  const std::size_t comma = unsaid.rfind(',', key);
  unsaid.erase(comma, unsaid.find('\n', key) - comma);
  // The same study with its points in the plan.
  std::string inPlan = *flat;
  // The column object holds just a name and no inner braces, so the first closing brace after it
  // is its own. Replacing the object by null turns the study into one in the plan while the height
  // factor stays behind.
  const std::size_t elevation = inPlan.find("\"elevation\": {");
  inPlan.replace(elevation, inPlan.find('}', elevation) + 1 - elevation, "\"elevation\": null");

  // The plan's cells are squares: no factor is written, whatever it holds.
  Project plan = BaseProject();
  plan.Prepare.Declustering = {DeclusteringMethod::Cell, 25, 4, std::nullopt, 0.2};
  const Outcome<std::string> planText = ProjectText(plan, kProjectPath);
  ASSERT_TRUE(planText);
  EXPECT_EQ(planText->find("vertical_factor"), std::string::npos);

  const struct {
    std::string Text;
    std::string Problem;
  } refused[] = {
      {Replaced(*flat, "\"vertical_factor\": 0.2", "\"vertical_factor\": 0"),
       "preparation.declustering.vertical_factor: the cells' height factor must be above 0."},
      {Replaced(*flat, "\"vertical_factor\": 0.2", "\"vertical_factor\": -3"),
       "preparation.declustering.vertical_factor: the cells' height factor must be above 0."},
      {Replaced(*flat, "\"vertical_factor\": 0.2", "\"vertical_factor\": \"tall\""),
       "preparation.declustering.vertical_factor: "},
      {unsaid, "preparation.declustering.vertical_factor: this key is missing."},
      // A format of before the key does not know it.
      {Replaced(*cubes, "\"origins\": 4", "\"origins\": 4, \"vertical_factor\": 0.2"),
       "preparation.declustering.vertical_factor: this key is unknown to format 2."},
      // Nor does a study in the plan.
      {inPlan,
       "preparation.declustering.vertical_factor: cells have a height only for points with an elevation, and this project's points have none."},
  };
  for (const auto& c : refused) {
    const Outcome<Project> read = ParseProject(c.Text, kProjectPath);
    EXPECT_FALSE(read) << c.Problem;
    // Only the beginning is compared, so a case may give the key and leave the rest of the wording
    // open, as the one with a text for the factor does.
    EXPECT_EQ(read.Problem.substr(0, c.Problem.size()), c.Problem) << read.Problem;
  }
}

// Format 3 is written for further values, a 3-D anisotropy or a study of
// several variables, and only then; its keys sit where the format's
// description places them.
TEST(ProjectFile, OnlyFurtherValuesA3dAnisotropyOrSeveralVariablesAreWrittenInFormat3) {
  // Plain structures are known to format 1 already. The cases below use them to show that they do
  // not raise the format, while the 3-D anisotropy beside them does.
  const VariogramModel structures{0.1, {{Model::Spherical, 0.9, 120.0, std::nullopt}}, std::nullopt};
  const struct {
    const char* Case;
    std::function<void(Project&)> Change;
    int Format;
    std::string Text;
  } cases[] = {
      {"plan", [](Project&) {}, 1, "\"decimal\": \"detect\"\n  },"},
      {"structures without a 3-D anisotropy", [&](Project& p) { p.Model.Structures = structures; }, 1, "\"structures\": ["},
      {"3-D", [](Project& p) { p.Import.Elevation = ProjectColumn{"elev", 0}; }, 2, "\"hole\": null\n  },"},
      {"further values", [](Project& p) { p.Import.MoreValues = {ProjectColumn{"lead", 0}}; }, 3,
       "\"hole\": null,\n    \"more_values\": [\n      {\n        \"name\": \"lead\"\n      }\n    ]\n  },"},
      {"a 3-D anisotropy", [&](Project& p) {
         // The elevation alone would give format 2; it is the anisotropy that raises this case to
         // 3.
         p.Import.Elevation = ProjectColumn{"elev", 0};
         p.Model.Structures = structures;
         p.Model.Anisotropy = Anisotropy3d{30.0, -10.0, 0.0, 0.5, 0.25};
       }, 3,
       "\"anisotropy_3d\": {\n      \"ang1\": 30.0,\n      \"ang2\": -10.0,\n      \"ang3\": 0.0,\n      \"anis1\": 0.5,\n      \"anis2\": 0.25,\n"
       "      \"fitted\": false\n    }\n  },"},
      {"several variables", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // The further value by itself already calls for format 3, so this case is chiefly about
         // the place of the variables' keys. The expected text runs to the last brace, which shows
         // that they end the file.
         p.Variables = ProjectVariables{CrossKind::Cross, {Model::Spherical}, LmcScaling::Raw, true};
       }, 3,
       "\"variables\": {\n    \"cross\": \"cross\",\n    \"coregionalization\": {\n      \"structures\": [\n        \"Spherical\"\n      ],\n"
       "      \"scaling\": \"raw\",\n      \"ranges\": [\n        null\n      ],\n      \"anisotropy\": null\n    },\n    \"cross_validation\": true\n  }\n}\n"},
      {"a held anisotropy of several variables", [](Project& p) {
         p.Import.MoreValues = {ProjectColumn{"lead", 0}};
         // The held range and the held azimuth are numbers and the two free settings are null, so
         // in the file null means that the fit is to find the value.
         p.Variables = ProjectVariables{CrossKind::Cross, {Model::Spherical, Model::Gaussian}, LmcScaling::Raw, false, {std::nullopt, 250.0}, true, 45.0,
                                        std::nullopt};
       }, 3,
       "\"ranges\": [\n        null,\n        250.0\n      ],\n      \"anisotropy\": {\n        \"azimuth\": 45.0,\n        \"ratio\": null\n      }\n    },"},
      {"3-D holds", [](Project& p) {
         p.Import.Elevation = ProjectColumn{"elev", 0};
         // One hold that is set brings all three keys into the file, the other two as false,
         // because the reader asks for each of them in format 3.
         p.Fit.Holds3d.HoldAnis2 = true;
       }, 3, "\"range_max\": null,\n      \"ang2\": false,\n      \"ang3\": false,\n      \"anis2\": true\n    },"},
      {"the downhole nugget", [](Project& p) {
         p.Import.Elevation = ProjectColumn{"elev", 0};
         p.Import.Hole = ProjectColumn{"bhid", 0};
         p.Fit.Holds3d.DownholeNugget = true;
       }, 3, "\"last_nested\": null,\n    \"downhole_nugget\": true\n  },"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Project p = BaseProject();
    c.Change(p);
    // The format is stated in two places, by this function and in the written text, and the two
    // must agree.
    EXPECT_EQ(ProjectFormatOf(p), c.Format);
    const Outcome<std::string> text = ProjectText(p, kProjectPath);
    ASSERT_TRUE(text) << text.Problem;
    EXPECT_NE(text->find("\"format\": " + std::to_string(c.Format) + ","), std::string::npos);
    EXPECT_NE(text->find(c.Text), std::string::npos) << *text;
    if (c.Format < 3) {
      // The reader refuses keys that are unknown to the stated format, so a single one of these in
      // format 1 or 2 would make the project unreadable.
      for (const char* key : {"more_values", "anisotropy_3d", "\"variables\"", "ang2", "downhole_nugget"}) EXPECT_EQ(text->find(key), std::string::npos) << key;
    }
  }
}

// The text of a format 3 project with `from` replaced by `to` (once).
std::string Edited3(const std::string& from, const std::string& to) {
  // One project uses three things that format 3 brings: further values, a 3-D anisotropy and a
  // coregionalization. It has no elevation and no holes, which the cases about 3-D holds and the
  // downhole nugget rely on.
  Project p = BaseProject();
  p.Import.MoreValues = {ProjectColumn{"lead", 0}};
  p.Model.Structures = VariogramModel{0.1, {{Model::Spherical, 0.9, 120.0, std::nullopt}}, std::nullopt};
  p.Model.Anisotropy = Anisotropy3d{30.0, -10.0, 0.0, 0.5, 0.25};
  p.Variables = ProjectVariables{CrossKind::Cross, {Model::Spherical}, LmcScaling::Raw, true};
  std::string text = *ProjectText(p, kProjectPath);
  const std::size_t at = text.find(from);
  // A search text that no longer occurs is reported here and the text returned unedited, so a
  // changed layout shows up as a stale edit and not only as a missing refusal.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ProjectFile, RefusesFormat3ValuesOutOfTheirDomain) {
  // Each text is a readable project with one place spoiled, and the message must name the path of
  // that key. Search texts carry their line breaks and blanks where a key occurs more than once:
  // the model's own structures are objects, so a list that begins with a quoted name is found in
  // the coregionalization only.
  const struct {
    const char* Case;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"ratio above 1", Edited3("\"anis1\": 0.5", "\"anis1\": 1.5"), "model.anisotropy_3d: "},
      {"ratio of 0", Edited3("\"anis2\": 0.25", "\"anis2\": 0"), "model.anisotropy_3d: "},
      {"an angle missing", Edited3("\"ang3\": 0.0,", ""), "model.anisotropy_3d.ang3: this key is missing."},
      {"a model without a sill", Edited3("\"structures\": [\n        \"Spherical\"", "\"structures\": [\n        \"Power\""),
       "variables.coregionalization.structures[0]: Power has no sill"},
      {"no structure", Edited3("\"structures\": [\n        \"Spherical\"\n      ]", "\"structures\": []"),
       "variables.coregionalization.structures: from 1 to 3 structures are expected."},
      {"unknown scaling", Edited3("\"scaling\": \"raw\"", "\"scaling\": \"log\""), "variables.coregionalization.scaling: 'log' is none of raw or standardised."},
      {"further values of a classic file", Edited3("\"layout\": \"table\"", "\"layout\": \"classic\""),
       "import.more_values: a file of x, y and z lines has no further values."},
      {"further value by number 0", Edited3("\"name\": \"lead\"", "\"number\": 0"), "import.more_values[0].number: 0 is below 1."},
      {"fitted not true or false", Edited3("\"fitted\": false", "\"fitted\": null"), "model.anisotropy_3d.fitted: true or false is expected, not null."},
      {"fitted missing", Edited3(",\n      \"fitted\": false", ""), "model.anisotropy_3d.fitted: this key is missing."},
      {"a held range of 0", Edited3("\"ranges\": [\n        null\n      ]", "\"ranges\": [\n        0\n      ]"),
       "variables.coregionalization.ranges[0]: a held range of 0 is not above 0."},
      {"a held range below 0", Edited3("\"ranges\": [\n        null\n      ]", "\"ranges\": [-5]"),
       "variables.coregionalization.ranges[0]: a held range of -5 is not above 0."},
      {"a held range as text", Edited3("\"ranges\": [\n        null\n      ]", "\"ranges\": [\"40\"]"),
       "variables.coregionalization.ranges[0]: a number is expected"},
      {"more ranges than structures", Edited3("\"ranges\": [\n        null\n      ]", "\"ranges\": [null, 40]"),
       "variables.coregionalization.ranges: one entry per structure (1) is expected, not 2."},
      {"no ranges", Edited3("\"ranges\": [\n        null\n      ],\n", ""), "variables.coregionalization.ranges: this key is missing."},
      {"ranges not a list", Edited3("\"ranges\": [\n        null\n      ]", "\"ranges\": null"), "variables.coregionalization.ranges: a list is expected"},
      {"a held ratio above 1", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": {\"azimuth\": null, \"ratio\": 1.5}\n    },"),
       "variables.coregionalization.anisotropy.ratio: a held ratio of 1.5 is not in (0, 1]."},
      {"a held ratio of 0", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": {\"azimuth\": 10, \"ratio\": 0}\n    },"),
       "variables.coregionalization.anisotropy.ratio: a held ratio of 0 is not in (0, 1]."},
      {"an azimuth as text", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": {\"azimuth\": \"north\", \"ratio\": null}\n    },"),
       "variables.coregionalization.anisotropy.azimuth: a number is expected"},
      {"an anisotropy without its ratio", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": {\"azimuth\": 10}\n    },"),
       "variables.coregionalization.anisotropy.ratio: this key is missing."},
      {"an anisotropy with a dip", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": {\"azimuth\": 10, \"ratio\": null, \"dip\": 0}\n    },"),
       "variables.coregionalization.anisotropy.dip: this key is unknown to format 3."},
      {"an anisotropy of true", Edited3("\"anisotropy\": null\n    },", "\"anisotropy\": true\n    },"),
       "variables.coregionalization.anisotropy: an object is expected"},
      {"a 3-D hold not true or false", Edited3("\"ang2\": false", "\"ang2\": 1"), "fit.hold.ang2: true or false is expected, not a number."},
      {"a 3-D hold missing", Edited3("\"anis2\": false", "\"anis3\": false"), "fit.hold.anis3: this key is unknown to format 3."},
      {"a 3-D hold in the plan", Edited3("\"ang3\": false", "\"ang3\": true"),
       "fit.hold: ang2, ang3 and anis2 are held in 3-D only, and import.elevation is null."},
      {"the downhole nugget without holes", Edited3("\"downhole_nugget\": false", "\"downhole_nugget\": true"),
       "fit.downhole_nugget: the downhole variogram needs the holes of import.hole."},
      {"the downhole nugget as text", Edited3("\"downhole_nugget\": false", "\"downhole_nugget\": \"yes\""),
       "fit.downhole_nugget: true or false is expected, not a text."},
      {"no downhole nugget", Edited3(",\n    \"downhole_nugget\": false", ""), "fit.downhole_nugget: this key is missing."},
      {"further values not a list", Edited3("\"more_values\": [\n      {\n        \"name\": \"lead\"\n      }\n    ]", "\"more_values\": {\"name\": \"lead\"}"), "import.more_values: a list is expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // When a key is renamed, as anis2 to anis3, one key is unknown and another missing at the same
    // time. The expected message is the one about the unknown key, which shows the misspelling
    // itself.
    const Outcome<Project> read = ParseProject(c.Text, kProjectPath);
    ASSERT_FALSE(read);
    EXPECT_NE(read.Problem.find(c.Message), std::string::npos) << read.Problem;
  }
  // Format 3 without its last key.
  std::string cut = Edited3("", "");
  // Two blanks of indent mark a key of the outermost object. It is the last one, so everything
  // from its comma on can go, and one closing brace makes the text valid again.
  cut.erase(cut.find(",\n  \"variables\""));
  cut += "\n}\n";
  EXPECT_EQ(ParseProject(cut, kProjectPath).Problem, "variables: this key is missing.");
  // The two refusals that the edits above cannot reach by a key's text alone.
  Project noStructures = BaseProject();
  // A default anisotropy with no structures to act on.
  noStructures.Model.Anisotropy = Anisotropy3d{};
  EXPECT_EQ(ParseProject(*ProjectText(noStructures, kProjectPath), kProjectPath).Problem,
            "model.anisotropy_3d: a 3-D anisotropy needs the model's structures.");
  Project heldAndDownhole = BaseProject();
  heldAndDownhole.Import.Elevation = ProjectColumn{"elev", 0};
  heldAndDownhole.Import.Hole = ProjectColumn{"bhid", 0};
  heldAndDownhole.Fit.Holds.Nugget = true;
  heldAndDownhole.Fit.Holds3d.DownholeNugget = true;
  EXPECT_EQ(ParseProject(*ProjectText(heldAndDownhole, kProjectPath), kProjectPath).Problem,
            "fit.downhole_nugget: the nugget is either held (fit.hold.nugget) or taken from the downhole variogram, not both.");
  Project cokrigedUnfitted = BaseProject();
  cokrigedUnfitted.Import.MoreValues = {ProjectColumn{"lead", 0}};
  // The empty list means no fitted model, and the last flag asks for cokriging all the same.
  cokrigedUnfitted.Variables = ProjectVariables{CrossKind::Cross, {}, LmcScaling::Raw, true};
  EXPECT_EQ(ParseProject(*ProjectText(cokrigedUnfitted, kProjectPath), kProjectPath).Problem,
            "variables.cross_validation: cokriging needs the fitted model of coregionalization, and there is none.");
}

TEST(ProjectFile, DoublesReadBackBitForBit) {
  // The list has the smallest double 5e-324, the smallest normal one, both neighbours of 1 and the
  // largest of either sign. 9007199254740993 is 2^53 + 1, which no double holds: the compiler
  // rounds it to 9007199254740992, and that is the value to be kept.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 5e-324, 2.2250738585072014e-308, DBL_MAX, -DBL_MAX,
                           123456789.12345679, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), -0.0, 9007199254740993.0,
                           1e22, 1e23, 0.30000000000000004};
  for (const double value : values) {
    SCOPED_TRACE(value);
    Project p = BaseProject();
    // The same value goes into the nugget, sill and range and into a structure, negative and zero
    // ones included. The reader must take such numbers as they are here; a check of their sign
    // would fail this test.
    p.Model = {Model::Spherical, value, value, value, VariogramModel{value, {{Model::Gaussian, value, value, std::nullopt}}, std::nullopt}};
    p.Import.MissingCodes = {value};
    const Outcome<Project> read = RoundTrip(p);
    ASSERT_TRUE(read) << read.Problem;
    for (const double got : {read->Model.Nugget, read->Model.Sill, read->Model.Range, read->Model.Structures->Nugget,
                             read->Model.Structures->Structures[0].Range, read->Import.MissingCodes[0]}) {
      // Bits are compared because == is too weak: it calls -0.0 and 0.0 equal, so a lost sign
      // would pass unseen.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(value));
    }
  }
}

TEST(ProjectFile, RandomBitPatternsReadBackBitForBit) {
  // Finite doubles drawn as 64 random bits (a fixed sequence), a thousand
  // codes to a project: the writer's shortest decimal must read back as the
  // very same bits.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Twenty rounds of 1000 codes make 20000 values. A thousand is also the most the reader takes in
  // one project: 1001 codes are refused.
  for (int round = 0; round < 20; ++round) {
    Project p = BaseProject();
    while (p.Import.MissingCodes.size() < 1000) {
      // Unsigned arithmetic wraps at 2^64, which is the modulus of this generator. The state runs
      // on from round to round, so the rounds draw different values, yet each run of the test
      // draws the same ones.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The low bits of such a generator are its least random ones; the shift mixes higher bits
      // into them, so the ends of the mantissas vary as well.
      const double value = std::bit_cast<double>(state ^ (state >> 29));
      // Patterns with all exponent bits set are infinities or NaNs, which JSON cannot hold and the
      // writer refuses. They are skipped, and the loop goes on until 1000 finite values are there.
      if (std::isfinite(value)) p.Import.MissingCodes.push_back(value);
    }
    const Outcome<Project> read = RoundTrip(p);
    ASSERT_TRUE(read) << read.Problem;
    for (std::size_t i = 0; i < p.Import.MissingCodes.size(); ++i) {
      // ASSERT stops at the first difference, which is printed as a number, where EXPECT could
      // repeat the report thousands of times.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(read->Import.MissingCodes[i]), std::bit_cast<std::uint64_t>(p.Import.MissingCodes[i]))
          << p.Import.MissingCodes[i];
    }
  }
}

TEST(ProjectFile, TheDataPathIsRelativeBesideAndBelowTheProjectAndAbsoluteElsewhere) {
  // /dataset begins with the same letters as /data but is another folder, so paths must be
  // compared by whole names and not as texts. /zinc.csv lies above the project: it stays absolute
  // and gets no "..", which the reader would refuse.
  const struct {
    std::string Data;
    std::string Written;
  } cases[] = {
      {"/data/zinc.csv", "\"path\": \"zinc.csv\""},
      {"/data/soil/zinc.csv", "\"path\": \"soil/zinc.csv\""},
      {"/other/zinc.csv", "\"path\": \"/other/zinc.csv\""},
      {"/dataset/zinc.csv", "\"path\": \"/dataset/zinc.csv\""},
      {"/zinc.csv", "\"path\": \"/zinc.csv\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    Project p = BaseProject();
    p.Data.Path = c.Data;
    const Outcome<std::string> text = ProjectText(p, kProjectPath);
    ASSERT_TRUE(text) << text.Problem;
    EXPECT_NE(text->find(c.Written), std::string::npos) << *text;
  }
  // Moved with its data file, the project finds the file in its new folder.
  Project p = BaseProject();
  const Outcome<std::string> text = ProjectText(p, kProjectPath);
  // The relative path is joined to the folder of the path given here and not to the one used for
  // writing, so /data does not appear in the result.
  const Outcome<Project> moved = ParseProject(*text, "/mnt/usb/copy/study.kardelo");
  ASSERT_TRUE(moved) << moved.Problem;
  EXPECT_EQ(moved->Data.Path, "/mnt/usb/copy/zinc.csv");
}

// The text of the base project with `from` replaced by `to` (once).
std::string Edited(const std::string& from, const std::string& to) {
  // The base project has no elevation and no further values, so this is a format 1 text, and the
  // edits below rely on that format's keys and layout.
  std::string text = *ProjectText(BaseProject(), kProjectPath);
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ProjectFile, RefusesDamagedHostileAndNewerProjectsNamingWhatIsWrong) {
  // The lists are opened and never closed, so the text is bad JSON as well. The expected message
  // speaks of the depth: nesting has to be stopped while reading, at 16 levels, before 100000 of
  // them can use up the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += '[';
  // Several cases sit at the limits of number types. 18446744073709551615 is the largest unsigned
  // 64-bit number and must count as a newer format, not wrap around. 1e999 is beyond a double and
  // fails as JSON. A distance of 1e300 in classes of 1e-300 gives a quotient that overflows to
  // infinity, and it still has to be found too large.
  const struct {
    const char* Case;
    std::string Text;
    // The message is searched for as a part of the problem, so a case may give just the key's path
    // where the rest of the wording comes from another check.
    std::string Message;
  } cases[] = {
      {"newer format", Edited("\"format\": 1", "\"format\": 4"),
       "The project has format 4, from a newer Kardelo; this version (" + std::string(kVersion) + ") reads projects up to format 3."},
      // Format 2's keys are required in it, and unknown to format 1.
      {"format 2 without its keys", Edited("\"format\": 1", "\"format\": 2"), "import.elevation: this key is missing."},
      {"format 2 key in format 1", Edited("\"decimal\"", "\"hole\": null, \"decimal\""), "import.hole: this key is unknown to format 1."},
      {"huge format", Edited("\"format\": 1", "\"format\": 18446744073709551615"), "from a newer Kardelo"},
      {"format 0", Edited("\"format\": 1", "\"format\": 0"), "format: a whole number from 1 is expected."},
      {"no project", "{\"type\": \"something\", \"format\": 1}", "This is not a Kardelo project"},
      {"a list", "[1, 2]", "This is not a Kardelo project"},
      {"not JSON", "{\"type\": \"kardelo-project\", ", "The project is no valid JSON text"},
      {"empty", "", "The project is no valid JSON text"},
      {"deep nest", deep, "The project nests lists and objects deeper than 16 levels."},
      {"key twice", Edited("\"format\": 1", "\"format\": 1, \"format\": 1"), "The key \"format\" is given twice in one object of the project."},
      {"inner key twice", Edited("\"logo\": true", "\"logo\": true, \"logo\": false"), "The key \"logo\" is given twice"},
      {"unknown key", Edited("\"estimator\"", "\"colour\": 1, \"estimator\""), "variogram.colour: this key is unknown to format 1."},
      {"missing key", Edited("\"sill\": 0.0,", ""), "model.sill: this key is missing."},
      {"wrong type", Edited("\"tolerance\": 22.5", "\"tolerance\": \"22.5\""), "variogram.tolerance: a number is expected, not a text."},
      {"bool as number", Edited("\"logo\": true", "\"logo\": 1"), "report.logo: true or false is expected, not a number."},
      {"number overflow", Edited("\"tolerance\": 22.5", "\"tolerance\": 1e999"), "The project is no valid JSON text"},
      {"tolerance out of range", Edited("\"tolerance\": 22.5", "\"tolerance\": 95"), "variogram: "},
      {"too many classes", Edited("\"calculated\": false,\n    \"bin_width\": 0.0,\n    \"max_distance\": 0.0",
                                  "\"calculated\": true, \"bin_width\": 1e-300, \"max_distance\": 1e300"),
       "gives more than 100000 distance classes."},
      {"calculated without bins", Edited("\"calculated\": false", "\"calculated\": true"), "variogram.bin_width: 0 is not above 0."},
      {"17 directions", Edited("\"directions\": []", "\"directions\": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]"),
       "variogram.directions: 17 directions are more than 16."},
      {"repeated direction", Edited("\"directions\": []", "\"directions\": [0, 180]"), "variogram: "},
      {"a range of 10^15 lines", Edited("\"masked_lines\": []", "\"masked_lines\": [[1, 1000000000000000]]"),
       "masked_lines: more than 10000000 masked lines."},
      {"line 0", Edited("\"masked_lines\": []", "\"masked_lines\": [0]"), "masked_lines[0]: 0 is below 1."},
      {"negative line", Edited("\"masked_lines\": []", "\"masked_lines\": [5, -3]"), "masked_lines[1]: -3 is below 1."},
      {"reversed range", Edited("\"masked_lines\": []", "\"masked_lines\": [[9, 4]]"), "masked_lines[0]: the range ends before it begins."},
      {"fractional line", Edited("\"masked_lines\": []", "\"masked_lines\": [2.5]"), "masked_lines[0]: a whole number is expected, not a number."},
      {"unknown model", Edited("\"name\": \"\"", "\"name\": \"Cubic\""), "model.name: 'Cubic' is no model"},
      {"unknown weighting", Edited("\"weighting\": \"npairs/h2\"", "\"weighting\": \"npairs/h3\""),
       "fit.weighting: 'npairs/h3' is none of npairs/h2, npairs, ols or cressie."},
      {"four structures", Edited("\"structures\": null", "\"structures\": {\"nugget\": 0, \"anisotropy\": null, \"structures\": [1, 2, 3, 4]}"),
       "model.structures.structures: 4 structures are more than 3."},
      {"ratio 0", Edited("\"structures\": null", "\"structures\": {\"nugget\": 0, \"anisotropy\": {\"azimuth\": 0, \"ratio\": 0}, \"structures\": []}"),
       "model.structures.anisotropy.ratio: 0 is not in (0, 1]."},
      {"min pairs 0", Edited("\"min_pairs\": 1", "\"min_pairs\": 0"), "fit.min_pairs: 0 is below 1."},
      {"holds of 2", Edited("\"partial_sill\": [\n        false,\n        false,\n        false\n      ]", "\"partial_sill\": [false, false]"),
       "fit.hold.partial_sill: a list of 3 values is expected."},
      {"nearest 0", Edited("\"nearest\": null", "\"nearest\": 0"), "cross_validation.nearest: 0 is below 1."},
      {"radius negative", Edited("\"radius\": null", "\"radius\": -5"), "cross_validation: "},
      {"bad checksum", Edited(std::string(64, 'a'), "ABC"), "data.sha256: 64 lowercase hex digits are expected."},
      {"negative size", Edited("\"size\": 4711", "\"size\": -1"), "data.size: a whole number from 0 is expected, not a number."},
      {"escaping path", Edited("\"path\": \"zinc.csv\"", "\"path\": \"../../etc/zinc.csv\""), "data.path: the relative path ../../etc/zinc.csv leaves"},
      {"inner escape", Edited("\"path\": \"zinc.csv\"", "\"path\": \"a/../../zinc.csv\""), "data.path: the relative path a/../../zinc.csv leaves"},
      {"empty path", Edited("\"path\": \"zinc.csv\"", "\"path\": \"\""), "data.path: the data file's path is empty."},
      {"NUL in a text", Edited("\"description\": \"Zinc ppm\"", "\"description\": \"Zinc\\u0000ppm\""), "description: the text holds a NUL character."},
      {"unknown paper", Edited("\"paper\": \"default\"", "\"paper\": \"a3\""), "report.paper: 'a3' is none of default, a4 or letter."},
      {"unknown delimiter", Edited("\"delimiter\": \"detect\"", "\"delimiter\": \"pipe\""), "import.delimiter: 'pipe' is none of detect, tab, comma, semicolon or space."},
      {"column without name or number", Edited("\"value\": {\n      \"name\": \"zinc\"\n    }", "\"value\": {}"),
       "import.value: an object with either \"name\" or \"number\" is expected."},
      {"too many codes", Edited("\"missing_codes\": []", "\"missing_codes\": [" + [] {
                                  // Counting from 0 to 1000 gives 1001 codes, one more than are
                                  // allowed.
                                  std::string codes = "0";
                                  for (int i = 1; i <= 1000; ++i) codes += "," + std::to_string(i);
                                  return codes;
                                }() + "]"),
       "import.missing_codes: more than 1000 codes."},
      {"unknown declustering", Edited("\"method\": \"none\"", "\"method\": \"kriging\""),
       "preparation.declustering.method: 'kriging' is none of none, cell or polygon."},
      {"cells of no size", Edited("\"method\": \"none\"", "\"method\": \"cell\""), "preparation.declustering.cell_size: cells need a size above 0."},
      {"a thousand origins", Edited("\"origins\": 5", "\"origins\": 1000"), "preparation.declustering.origins: "},
      {"an upside-down region", Edited("\"region\": null", "\"region\": [0, 10, 5, 2]"),
       "preparation.declustering.region: the region's smallest x and y must be below its largest."},
      {"a region of three numbers", Edited("\"region\": null", "\"region\": [0, 10, 5]"), "preparation.declustering.region: null or four numbers"},
  };
  // The line range up to 10^15 takes a few bytes in the file but would fill the memory if it were
  // spread out, so its length must be checked before that. The directions 0 and 180 are refused as
  // repeated because a pair of points seen from its other end points the opposite way: both are
  // the same direction.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const Outcome<Project> read = ParseProject(c.Text, kProjectPath);
    ASSERT_FALSE(read);
    EXPECT_NE(read.Problem.find(c.Message), std::string::npos) << read.Problem;
  }
}

TEST(ProjectFile, AMillionMaskedLinesAreKeptAndALargerFileIsRefusedUnread) {
  Project p = BaseProject();
  // Odd numbers from 1 to 1999999 make a million lines, no two of them neighbours. None can be
  // joined into a range, which the format also knows, so this is the longest way to write that
  // many.
  for (std::int64_t line = 1; line <= 2000000; line += 2) p.MaskedLines.push_back(line);
  const Outcome<std::string> text = ProjectText(p, kProjectPath);
  ASSERT_TRUE(text);
  EXPECT_LT(text->size(), kMaxProjectBytes);
  const Outcome<Project> read = ParseProject(*text, kProjectPath);
  ASSERT_TRUE(read) << read.Problem;
  EXPECT_EQ(read->MaskedLines.size(), 1000000u);
  EXPECT_TRUE(*read == p);

  // One byte over the limit, and blanks alone are no JSON either. The message about the size shows
  // that it is checked before any parsing.
  const std::string huge(kMaxProjectBytes + 1, ' ');
  EXPECT_EQ(ParseProject(huge, kProjectPath).Problem, "The project is larger than 64 MB; it is refused unread.");
}

TEST(ProjectFile, WritingRefusesWhatJsonCannotHold) {
  Project p = BaseProject();
  p.Model.Nugget = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ProjectText(p, kProjectPath).Problem, "The project cannot be saved: model.nugget: the value nan is not finite and cannot be saved.");
  // The project is built anew, since the NaN left in the nugget would be refused as well and could
  // hide the second problem.
  p = BaseProject();
  // The bytes ff and fe occur nowhere in UTF-8, and JSON text has to be UTF-8, so the writer must
  // refuse them.
  p.Description = "Zn \xff\xfe";
  EXPECT_NE(ProjectText(p, kProjectPath).Problem.find("The project cannot be saved: a text is not valid UTF-8"), std::string::npos);
}

TEST(ProjectFile, ReadsAndWritesFilesAndRefusesWhatIsNoRegularFile) {
  testing::TempFolder folder;
  const std::string path = (folder.Path() / "study.kardelo").string();
  Project p = BaseProject();
  // The data file itself is never created here: a project is written and read without looking at
  // its data, which is the task of ReadProjectData.
  p.Data.Path = (folder.Path() / "zinc.csv").string();
  ASSERT_TRUE(WriteProjectFile(path, p));
  const Outcome<Project> read = ReadProjectFile(path);
  ASSERT_TRUE(read) << read.Problem;
  EXPECT_TRUE(*read == p);

  const std::string fifo = (folder.Path() / "pipe.kardelo").string();
  // As with the stamp above, opening a pipe that has no writer would hang, so the project reader
  // too must check the kind of file first.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadProjectFile(fifo).Problem, fifo + " is not a regular file, so it is no project.");
  EXPECT_EQ(ReadProjectFile(folder.Path().string()).Problem, folder.Path().string() + " is not a regular file, so it is no project.");
  // Type and format are right, so the reader gets past them and stops at the first key it misses.
  // The message then carries the file's path in front, which ParseProject alone does not know to
  // be a file.
  const std::string damaged = folder.Write("damaged.kardelo", "{\"type\": \"kardelo-project\", \"format\": 1}");
  EXPECT_EQ(ReadProjectFile(damaged).Problem, "The project file " + damaged + " cannot be opened: program: this key is missing.");
}

// ---- the data file ----

constexpr const char* kZinc = "x,y,zinc\n0,0,1\n10,0,3\n0,10,2\n10,10,6\n20,5,4\n";

// Gives a test a project whose data file really exists. The folder is a member, so the file lasts
// as long as the fixture and each test can overwrite or remove its own copy.
struct DataFixture {
  testing::TempFolder Folder{"project-data"};
  Project Saved;
  DataFixture() {
    Saved.Data.Path = Folder.Write("zinc.csv", kZinc);
    Saved.Data.Layout = ProjectLayout::Table;
    Saved.Import.X.Name = "x";
    Saved.Import.Y.Name = "Y";  // matched in any case
    Saved.Import.Value.Name = "zinc";
    // The stamp puts the file's size and SHA-256 into the project, so the path must be set and the
    // file written first. Later reads are measured against it: this file has 44 bytes.
    EXPECT_TRUE(StampProjectData(Saved));
  }
};

TEST(ProjectData, ReadsTheSavedFileAndNamesAMovedChangedOrNarrowedOne) {
  DataFixture f;
  // Without the second argument a changed file is refused. With true it is accepted as long as the
  // project's columns can still be read from it.
  const ProjectDataRead same = ReadProjectData(f.Saved);
  ASSERT_TRUE(same.Data) << same.Message;
  EXPECT_EQ(same.Difference, DataDifference::None);
  EXPECT_EQ(same.Data->Columns.X, 0u);
  EXPECT_EQ(same.Data->Columns.Y, 1u);
  EXPECT_EQ(same.Data->Columns.Value, 2u);
  ASSERT_EQ(same.Data->Selection.Samples->size(), 5u);
  // Points keep the order of the file, so index 3 is the fourth row, 10,10 with the value 6. It is
  // the one changed below.
  EXPECT_EQ(same.Data->Selection.Samples->Points[3].Value, 6.0);

  // Moved: nothing there.
  Project moved = f.Saved;
  moved.Data.Path = (f.Folder.Path() / "old" / "zinc.csv").string();
  // Accepting changes does not help where there is no file: the result has no data, and the
  // difference says why.
  const ProjectDataRead gone = ReadProjectData(moved, true);
  EXPECT_FALSE(gone.Data);
  EXPECT_EQ(gone.Difference, DataDifference::Missing);
  EXPECT_EQ(gone.Message, "The data file " + moved.Data.Path + " of the project is not there any more: it was moved, renamed or deleted.");

  // One value changed: the same size, another checksum.
  f.Folder.Write("zinc.csv", "x,y,zinc\n0,0,1\n10,0,3\n0,10,2\n10,10,7\n20,5,4\n");
  // The 6 became a 7 and the size is still 44 bytes, so only the checksum can tell the two files
  // apart. The message therefore quotes the first 16 digits of both.
  const ProjectDataRead changed = ReadProjectData(f.Saved);
  EXPECT_FALSE(changed.Data);
  EXPECT_EQ(changed.Difference, DataDifference::Changed);
  EXPECT_EQ(changed.Message, "The data file " + f.Saved.Data.Path + " has changed since the project was saved: it held 44 bytes (SHA-256 " +
                                 f.Saved.Data.Sha256.substr(0, 16) + "...), now 44 bytes (SHA-256 " +
                                 Sha256Hex("x,y,zinc\n0,0,1\n10,0,3\n0,10,2\n10,10,7\n20,5,4\n").substr(0, 16) + "...).");
  const ProjectDataRead accepted = ReadProjectData(f.Saved, true);
  ASSERT_TRUE(accepted.Data);
  // Acceptance delivers the new data but still reports the difference, so the caller can tell a
  // changed file from the saved one.
  EXPECT_EQ(accepted.Difference, DataDifference::Changed);
  EXPECT_EQ(accepted.Data->Selection.Samples->Points[3].Value, 7.0);

  // A line more: another size, said without reading the file for its checksum.
  f.Folder.Write("zinc.csv", std::string(kZinc) + "30,5,9\n");
  // The added row has 7 bytes, 44 + 7 = 51. As the sizes differ, the message gives a checksum for
  // the saved file only.
  EXPECT_EQ(ReadProjectData(f.Saved).Message, "The data file " + f.Saved.Data.Path + " has changed since the project was saved: it held 44 bytes (SHA-256 " +
                                                  f.Saved.Data.Sha256.substr(0, 16) + "...), now 51 bytes.");
  ASSERT_TRUE(ReadProjectData(f.Saved, true).Data);
  EXPECT_EQ(ReadProjectData(f.Saved, true).Data->Selection.Samples->size(), 6u);

  // The value column renamed: never taken, even when changes are accepted.
  f.Folder.Write("zinc.csv", "x,y,lead\n0,0,1\n10,0,3\n0,10,2\n10,10,6\n20,5,4\n");
  const ProjectDataRead narrowed = ReadProjectData(f.Saved, true);
  EXPECT_FALSE(narrowed.Data);
  // Columns takes precedence over Changed, although the file differs in its checksum too: the
  // caller learns the reason that cannot be waved through.
  EXPECT_EQ(narrowed.Difference, DataDifference::Columns);
  EXPECT_EQ(narrowed.Message, "The data file " + f.Saved.Data.Path + " has no column named zinc any more, which the project takes as the value.");

  // The value column now holds text.
  f.Folder.Write("zinc.csv", "x,y,zinc\n0,0,a\n10,0,b\n0,10,c\n10,10,d\n20,5,e\n");
  // The name is found this time but its rows hold no numbers, which counts as the same kind of
  // difference as a missing column.
  const ProjectDataRead text = ReadProjectData(f.Saved, true);
  EXPECT_FALSE(text.Data);
  EXPECT_EQ(text.Difference, DataDifference::Columns);

  // A FIFO where the file was is never opened.
  std::filesystem::remove(f.Saved.Data.Path);
  ASSERT_EQ(mkfifo(f.Saved.Data.Path.c_str(), 0600), 0);
  const ProjectDataRead fifo = ReadProjectData(f.Saved, true);
  // Anything that is not a regular file counts as missing, and the message tells the two cases
  // apart.
  EXPECT_EQ(fifo.Difference, DataDifference::Missing);
  EXPECT_EQ(fifo.Message, "The project's data file " + f.Saved.Data.Path + " is not a regular file.");
}

TEST(ProjectData, AClassicFileIsReadByTheXYZRulesWithItsMissingCodes) {
  testing::TempFolder folder;
  Project p;
  p.Data.Path = folder.Write("points.txt", "0 0 1\n10 0 -999\n0 10 2\n10 10 6\n");
  p.Data.Layout = ProjectLayout::Classic;
  // The second line has the value -999, so three of the four points are left and one is counted as
  // skipped.
  p.Import.MissingCodes = {-999.0};
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead read = ReadProjectData(p);
  ASSERT_TRUE(read.Data) << read.Message;
  ASSERT_EQ(read.Data->Selection.Samples->size(), 3u);
  EXPECT_EQ(read.Data->Selection.Skipped, 1);

  folder.Write("points.txt", "x,y,zinc,lead\n0,0,1,2\n1,1,2,3\n0,1,3,4\n");
  // The file is stamped again so that size and checksum match. What is left to report is the
  // layout: the project says classic, and the file now has a header and four columns.
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead table = ReadProjectData(p);
  EXPECT_EQ(table.Difference, DataDifference::Layout) << table.Message;
}

// ---- capture and apply ----

TEST(ProjectState, ApplyingAProjectAndCapturingItGivesItBack) {
  DataFixture f;
  Project p = f.Saved;
  p.Description = "Zinc ppm";
  p.Import.MissingCodes = {-1.0};
  // Classes 5 wide up to a distance of 20 make the 4 bins expected further down.
  p.Variogram = {true, 5.0, 20.0, {Estimator::CressieHawkins, {0.0, 90.0}, 30.0, 8.0}};
  p.Prepare = {{TransformKind::Log, 0.0}, TrendKind::Linear, {}};
  p.MaskedLines = {3};
  p.Model = {Model::Exponential, 0.125, 0.5, 7.5, std::nullopt};
  p.Fit.FitAnisotropy = true;
  p.Fit.Holds.Nugget = true;
  p.Fit.Holds.RangeMax = 40.0;
  // The recorded fit repeats the model's name, nugget, sill and range. The check that the
  // parameters count as fitted relies on this match, so both must be changed together.
  p.Fit.Last = FitRecord{Model::Exponential, 0.125, 0.5, 7.5, Weighting::Pairs, 0.25};
  p.ShowPairCounts = true;

  const ProjectDataRead data = ReadProjectData(p);
  ASSERT_TRUE(data.Data) << data.Message;
  AnalysisState state;
  ASSERT_TRUE(ApplyProjectData(p, *data.Data, state));
  EXPECT_EQ(state.ParameterName, "Zinc ppm");
  EXPECT_EQ(state.IncludedPoints()->size(), 4u) << "line 3 is masked";
  // The variogram is calculated from the data applied just before, and the model goes in after it.
  // The bins, the trend and the curve checked below are thus the result of all three steps in this
  // order.
  ASSERT_TRUE(CalculateShownVariogram(state, *ProjectBinGrid(p)));
  ApplyProjectModel(p, state);
  EXPECT_EQ(state.Result.Grid.BinCount, 4);
  EXPECT_TRUE(state.ShownTrend.has_value());
  EXPECT_TRUE(ParametersAreFitted(state));
  // The curve starts at the nugget, 0.125, the model's second member above.
  EXPECT_EQ(state.Curve[0].Semivariance, 0.125);

  Project captured = CaptureProject(state);
  // The state does not carry the file's stamp, so size and checksum are copied over before the two
  // projects are compared as a whole.
  captured.Data.Size = p.Data.Size;
  captured.Data.Sha256 = p.Data.Sha256;
  // Not in the state: the caller's.
  captured.Import.Separator = p.Import.Separator;
  captured.Fit.Weights = p.Fit.Weights;
  captured.Fit.MinPairs = p.Fit.MinPairs;
  captured.Report = p.Report;
  EXPECT_EQ(captured.Import.Y.Name, "y") << "the column's name as the file writes it";
  // Columns are matched in any case, but a capture takes the name from the file's header. The one
  // expected difference is checked and then undone, so that the comparison can cover everything
  // else.
  captured.Import.Y.Name = "Y";
  EXPECT_TRUE(captured == p);
}

// A study of drillholes: its elevation and hole columns are found again,
// the points read in 3-D, and captured back as they were saved.
TEST(ProjectState, AStudyIn3dReadsItsElevationAndHoleColumnsAndCapturesThem) {
  testing::TempFolder folder{"project-holes"};
  Project p;
  // Hole A stands at 0,0 and hole B at 3,4, which is 5 away in the plan. Each has two samples, at
  // the heights 100 and 98.
  p.Data.Path = folder.Write("holes.csv", "bhid,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nB,3,4,100,2\nB,3,4,98,4\n");
  p.Data.Layout = ProjectLayout::Table;
  p.Import.X.Name = "x";
  p.Import.Y.Name = "y";
  p.Import.Value.Name = "cu";
  p.Import.Elevation = ProjectColumn{"elev", 0};
  p.Import.Hole = ProjectColumn{"bhid", 0};
  p.Variogram = {true, 2.0, 8.0, {}};
  // Only the pairs inside a hole may count, one in A and one in B, each 2 apart. The four pairs
  // from A to B, 5 or about 5.39 apart, also lie within the largest distance of 8 and would show
  // if the choice were ignored.
  p.Variogram.Options.Pairs = HolePairs::WithinHoles;
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead data = ReadProjectData(p);
  ASSERT_TRUE(data.Data) << data.Message;
  const SampleSet& samples = *data.Data->Selection.Samples;
  EXPECT_EQ(samples.Elevations, (std::vector<double>{100, 98, 100, 98}));
  // Each hole is named once, in the order of its first row, though both occur in two rows.
  EXPECT_EQ(samples.HoleNames, (std::vector<std::string>{"A", "B"}));
  AnalysisState state;
  ASSERT_TRUE(ApplyProjectData(p, *data.Data, state));
  ASSERT_TRUE(CalculateShownVariogram(state, *ProjectBinGrid(p)));
  // Within the holes two pairs 2 apart; no pair between them.
  EXPECT_EQ(state.Result.Bins[2].PairCount, 2);
  EXPECT_EQ(state.Result.Bins[3].PairCount, 0);
  const Project captured = CaptureProject(state);
  // Names that are found once in the header are captured as names, so the columns compare equal to
  // the saved ones.
  EXPECT_EQ(captured.Import.Elevation, p.Import.Elevation);
  EXPECT_EQ(captured.Import.Hole, p.Import.Hole);
  EXPECT_EQ(captured.Variogram.Options.Pairs, HolePairs::WithinHoles);
  EXPECT_EQ(ProjectFormatOf(captured), 2);

  // The hole column gone: said as for any column the project takes.
  folder.Write("holes.csv", "hole,x,y,elev,cu\nA,0,0,100,1\nA,0,0,98,3\nB,3,4,100,2\nB,3,4,98,4\n");
  // Changes are accepted here, and the renamed column is refused all the same; the message calls
  // it the hole, by the part it plays in the project.
  EXPECT_EQ(ReadProjectData(p, true).Message, "The data file " + p.Data.Path + " has no column named bhid any more, which the project takes as the hole.");
}

// Further values are read with the first as the window reads them (the
// rows of the first value, NaN where a further one is missing), captured
// again by name, and a column gone is named; a 3-D anisotropy goes back
// into the state as the fit of its structures.
TEST(ProjectState, FurtherValuesAndA3dAnisotropyGoBackIntoTheStateAndAreCapturedAgain) {
  testing::TempFolder folder{"project-more"};
  Project p;
  p.Data.Path = folder.Write("more.csv", "x,y,elev,zinc,lead,cu\n0,0,10,1,5,\n3,4,10,2,,7\n6,8,9,,6,8\n9,0,8,4,7,9\n");
  p.Data.Layout = ProjectLayout::Table;
  p.Import.X.Name = "x";
  p.Import.Y.Name = "y";
  p.Import.Elevation = ProjectColumn{"elev", 0};
  p.Import.Value.Name = "zinc";
  // One column is taken by name and one by number. Numbers count from 1, so 5 is lead, while the
  // column indexes found for them count from 0: cu is 5 and lead is 4.
  p.Import.MoreValues = {ProjectColumn{"cu", 0}, ProjectColumn{"", 5}};
  p.Variogram = {true, 5.0, 15.0, {}};
  p.Model.Structures = VariogramModel{0.5, {{Model::Spherical, 2.0, 12.0, std::nullopt}}, std::nullopt};
  p.Model.Anisotropy = Anisotropy3d{90.0, 0.0, 0.0, 0.5, 0.5};
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead data = ReadProjectData(p);
  ASSERT_TRUE(data.Data) << data.Message;
  const SampleSet& samples = *data.Data->Selection.Samples;
  ASSERT_EQ(samples.size(), 3u);  // the row without zinc is left out
  EXPECT_EQ(samples.ValueNames, (std::vector<std::string>{"zinc", "cu", "lead"}));
  ASSERT_EQ(samples.MoreValues.size(), 2u);
  EXPECT_TRUE(std::isnan(samples.MoreValues[0][0]));
  EXPECT_EQ(samples.MoreValues[0][1], 7.0);
  EXPECT_EQ(samples.MoreValues[1][0], 5.0);
  EXPECT_TRUE(std::isnan(samples.MoreValues[1][1]));
  EXPECT_EQ(data.Data->Columns.MoreValues, (std::vector<std::size_t>{5, 4}));

  AnalysisState state;
  ASSERT_TRUE(ApplyProjectData(p, *data.Data, state));
  ASSERT_TRUE(CalculateShownVariogram(state, *ProjectBinGrid(p)));
  ApplyProjectModel(p, state);
  ASSERT_NE(state.Model3d(), nullptr);
  EXPECT_EQ(state.Model3d()->Anis, *p.Model.Anisotropy);
  // Along the major axis (east, azimuth 90) the isotropic value at 6: the
  // spherical 0.5 + 2 (1.5 (6/12) - 0.5 (6/12)^3) = 1.875; along the
  // minor one (north) at 6 / 0.5 = 12, the sill 2.5.
  EXPECT_DOUBLE_EQ(EvaluateModelAt(*state.Model3d(), 6.0, 0.0, 0.0), 1.875);
  EXPECT_DOUBLE_EQ(EvaluateModelAt(*state.Model3d(), 0.0, 6.0, 0.0), 2.5);
  Project captured = CaptureProject(state);
  // Lead was asked for by its number and comes back by its name, since a name that occurs once in
  // the header is clear. The next save therefore differs from the first in this place, although it
  // means the same column.
  EXPECT_EQ(captured.Import.MoreValues, (std::vector<ProjectColumn>{{"cu", 0}, {"lead", 0}}));
  EXPECT_EQ(captured.Model.Anisotropy, p.Model.Anisotropy);
  EXPECT_EQ(ProjectFormatOf(captured), 3);
  EXPECT_FALSE(captured.Model.AnisotropyFitted);
  // The 3-D fit's choices go along for points with an elevation; the
  // downhole nugget only with holes, which these points do not name.
  state.StructureHolds3d = Fit3dChoices{false, true, true, true};
  state.Model3dFitted = true;
  captured = CaptureProject(state);
  // The last choice is dropped on capture and not in the state: saved without holes it would make
  // a project that the reader refuses.
  EXPECT_EQ(captured.Fit.Holds3d, (Fit3dChoices{false, true, true, false}));
  EXPECT_TRUE(captured.Model.AnisotropyFitted);
  // Shown from the Variables window, lead (the third variable) is saved as
  // the value and the others after it in their order: zinc, cu. Of the
  // masked lines 3 (no lead) and 5 (lead 7), only 5 is a row of lead.
  MaskLines(state, {3, 5});
  ASSERT_EQ(state.MaskedLines, (std::vector<std::int64_t>{3, 5}));
  state.ShownVariable = 2;
  captured = CaptureProject(state);
  EXPECT_EQ(captured.Import.Value, (ProjectColumn{"lead", 0}));
  EXPECT_EQ(captured.Import.MoreValues, (std::vector<ProjectColumn>{{"zinc", 0}, {"cu", 0}}));
  EXPECT_EQ(captured.MaskedLines, (std::vector<std::int64_t>{5}));
  state.ShownVariable = 1;
  captured = CaptureProject(state);
  // With cu shown, zinc and lead follow in their own order.
  EXPECT_EQ(captured.Import.Value, (ProjectColumn{"cu", 0}));
  EXPECT_EQ(captured.Import.MoreValues, (std::vector<ProjectColumn>{{"zinc", 0}, {"lead", 0}}));
  EXPECT_EQ(captured.MaskedLines, (std::vector<std::int64_t>{3, 5}));
  // Back to the first variable, so that the next capture differs from the first one by the edited
  // nugget alone.
  state.ShownVariable = 0;
  // Structures edited since: the anisotropy no longer speaks for them and is not saved.
  state.Structures->Nugget = 0.25;
  EXPECT_FALSE(CaptureProject(state).Model.Anisotropy);

  // Only the header's last name changes, from cu to copper; the rows are the same.
  folder.Write("more.csv", "x,y,elev,zinc,lead,copper\n0,0,10,1,5,\n3,4,10,2,,7\n6,8,9,,6,8\n9,0,8,4,7,9\n");
  EXPECT_EQ(ReadProjectData(p, true).Message,
            "The data file " + p.Data.Path + " has no column named cu any more, which the project takes as a further value.");
}

TEST(ProjectState, CapturesColumnsByNumberWhereANameWouldBeAmbiguous) {
  testing::TempFolder folder;
  Project p;
  // Columns are matched in any case, so v and V are the same name and only a number can tell them
  // apart.
  p.Data.Path = folder.Write("twice.csv", "x,y,v,V\n0,0,1,5\n1,0,2,6\n0,1,3,7\n");
  p.Import = {{"x", 0}, {"y", 0}, {"", 4}, {}, Delimiter::Detect, DecimalMark::Detect};
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead data = ReadProjectData(p);
  ASSERT_TRUE(data.Data) << data.Message;
  // The project's number 4 counts from 1 and the index found counts from 0, hence 3.
  EXPECT_EQ(data.Data->Columns.Value, 3u);
  AnalysisState state;
  ASSERT_TRUE(ApplyProjectData(p, *data.Data, state));
  const Project captured = CaptureProject(state);
  // The capture must keep the number here: a saved v or V would fit two columns on the next
  // reading. x is clear and is kept by name.
  EXPECT_EQ(captured.Import.Value, (ProjectColumn{"", 4}));
  EXPECT_EQ(captured.Import.X, (ProjectColumn{"x", 0}));
  // Only the data was applied and no variogram calculated, and the captured project says so.
  EXPECT_FALSE(captured.Variogram.Calculated);

  // A Latin-1 name has no JSON form: the column is kept by its number, and the project is saved.
  p.Data.Path = folder.Write("latin1.csv", "x,y,Zn \xb5g\n0,0,1\n1,0,2\n0,1,3\n");
  p.Import = {{"x", 0}, {"y", 0}, {"", 3}, {}, Delimiter::Detect, DecimalMark::Detect};
  ASSERT_TRUE(StampProjectData(p));
  const ProjectDataRead latin = ReadProjectData(p);
  ASSERT_TRUE(latin.Data) << latin.Message;
  // The state still holds the first file's data; applying the second replaces it, as the captured
  // columns show.
  ASSERT_TRUE(ApplyProjectData(p, *latin.Data, state));
  Project saved = CaptureProject(state);
  EXPECT_EQ(saved.Import.Value, (ProjectColumn{"", 3}));
  // The stamp comes from the project, as the state has none. The text must then be written without
  // the refusal that a name outside UTF-8 would cause.
  saved.Data = p.Data;
  EXPECT_TRUE(ProjectText(saved, (folder.Path() / "s.kardelo").string())) << "saved";
}

}  // namespace
}  // namespace kardelo
