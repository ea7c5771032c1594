/*
 * Brings the state's model in line with the window's boxes and redraws its curve. ModelChanged is
 * sent last, so its listeners find the new values and curve already in the state.
 */
#include "ui/commands/ModelCommand.h"


#include "core/models/Models.h"
#include "core/reading/TextNumbers.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/Scopes.h"

namespace kardelo {

void ComputeModelCurve(CommandWindow& window) {
  AnalysisState& state = window.State();
  const Model model = ModelFromName(FromQ(window.ModelText()));
  if (!ModelUsesSill(model)) {
    window.ShowSillBox(false);
  } else if (state.IsCalculated) {
    window.ShowSillBox(true);
  }
  const BusyCursor busy(window.Services());
  state.ModelName = model;
  state.NuggetValue = LeadingNumber(FromQ(window.BoxText(ModelBox::Nugget)));
  state.SillValue = LeadingNumber(FromQ(window.BoxText(ModelBox::Sill)));
  state.RangeValue = LeadingNumber(FromQ(window.BoxText(ModelBox::Range)));
  EvaluateModelCurve(state);
  window.DrawCurve();
  window.Notify(WindowEvent::ModelChanged);
}

}  // namespace kardelo
