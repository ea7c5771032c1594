#pragma once
// Paired actions as scopes that undo themselves, whatever way a command leaves.

#include "core/state/AnalysisState.h"
#include "ui/Services.h"

namespace kardelo {

// The busy cursor, on for the life of the scope or until Release.
class BusyCursor {
 public:
  explicit BusyCursor(UiServices& services) : services_(services) { services_.SetBusyCursor(true); }
  ~BusyCursor() { Release(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  void Release() {
    if (on_) services_.SetBusyCursor(false);
    on_ = false;
  }

 private:
  UiServices& services_;
  bool on_ = true;
};

// While the program itself writes into the model boxes, no model event
// runs; the scope restores what was there before.
class ModelEventsPaused {
 public:
  explicit ModelEventsPaused(AnalysisState& state) : state_(state), before_(state.ModelEventsEnabled) {
    state_.ModelEventsEnabled = false;
  }
  ~ModelEventsPaused() { state_.ModelEventsEnabled = before_; }
  ModelEventsPaused(const ModelEventsPaused&) = delete;
  ModelEventsPaused& operator=(const ModelEventsPaused&) = delete;

 private:
  AnalysisState& state_;
  bool before_;
};

}  // namespace kardelo
