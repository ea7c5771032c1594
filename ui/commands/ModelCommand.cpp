#include "ui/commands/ModelCommand.h"

#include <QComboBox>
#include <QLineEdit>

#include "core/models/Models.h"
#include "core/reading/TextNumbers.h"
#include "draw/LocaleFormat.h"
#include "ui/windows/MainWindow.h"
#include "ui/Scopes.h"

namespace kardelo {

void ComputeModelCurve(MainWindow& window) {
  AnalysisState& state = window.State();
  const Model model = ModelFromName(FromQ(window.Model()->currentText()));
  if (!ModelUsesSill(model)) {
    window.Sill()->hide();
    window.SillLabel()->hide();
  } else if (state.IsCalculated) {
    window.Sill()->show();
    window.SillLabel()->show();
  }
  const BusyCursor busy(window.Services());
  state.ModelName = model;
  state.NuggetValue = LeadingNumber(FromQ(window.Nugget()->text()));
  state.SillValue = LeadingNumber(FromQ(window.Sill()->text()));
  state.RangeValue = LeadingNumber(FromQ(window.Range()->text()));
  EvaluateModelCurve(state);
  DrawModelCurve(window, state);
  emit window.ModelChanged();
}

}  // namespace kardelo
