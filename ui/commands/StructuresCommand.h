#pragma once
// The commands of a nested or anisotropic model: Model Structures (the
// dialog), the fit of every structure, and Copy Model in the terms of a
// kriging tool.

#include "core/models/ModelExport.h"
#include "core/models/Models.h"
#include "core/models/NestedFit.h"

namespace kardelo {

class CommandWindow;

// Analysis > Model Structures: edits the structures of the model (starting
// from the boxes' model) and draws its curve, in each direction when it is
// anisotropic. On points with an elevation an anisotropic model's
// anisotropy is 3-D: it becomes the state's Fitted3d, the 3-D model of the
// curves, and the dialog opens on its five numbers.
void EditModelStructures(CommandWindow& window);

// Makes `model` the current model of several structures: the boxes show its
// nugget, the first structure's type and range and the total sill; the fit
// note says what it is.
// `holds` are what Fit Model will hold of it, and its range bound.
void ApplyModelStructures(CommandWindow& window, const VariogramModel& model, bool fitAnisotropy, const ParameterHolds& holds = {});

// Fit Model for a model of several structures: the global least-squares fit
// of every structure (and the anisotropy when asked for), with the holds
// and bound of the dialog. On two direction axes, which cannot tell the
// azimuth from the ratio, a free azimuth is held at the first direction's
// (the axis a click on the variogram map chose) and the message says so.
// On points with an elevation a model fitting its anisotropy, or carrying a
// 3-D one, is fitted in 3-D off the window's thread (StartFit3d): the call
// returns at once and the answer comes later.
void FitModelStructures(CommandWindow& window);

// Writes which structures the model has beside the model boxes (the whole
// model in its tooltip); nothing when the model is the boxes' classic one.
void ShowStructuresNote(CommandWindow& window);

// Copy Model: the current model as `tool` writes it, on the clipboard.
void CopyModel(CommandWindow& window, ExportTool tool);

}  // namespace kardelo
