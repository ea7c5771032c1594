#pragma once
// The model change: choosing a model, or leaving the Nugget, Range or Sill
// box, recomputes and redraws the model curve.

namespace kardelo {

class CommandWindow;

// Reads the model and its parameters from the window's boxes (an empty box
// reads as 0), evaluates the curve and redraws the plot's overlay. The Sill
// box and its label are hidden for Power and Linear, which do not use it.
void ComputeModelCurve(CommandWindow& window);

}  // namespace kardelo
