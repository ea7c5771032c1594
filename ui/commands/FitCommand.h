#pragma once
// The fitting commands of the Analysis menu: Fit Model, Fit All Models and
// Fit Options. A fit writes its parameters, at six significant digits, into
// the model boxes (the user may go on by eye from there) and says which
// weighting produced them until a box is edited.

namespace kardelo {

class CommandWindow;

// Fits the model chosen in the Model list with the window's fit options.
void FitCurrentModel(CommandWindow& window);

// Fits all five models, shows them best first and applies the one chosen.
void FitAllModels(CommandWindow& window);

// Lets the user change the weighting and the minimum pair count.
void ChangeFitOptions(CommandWindow& window);

}  // namespace kardelo
