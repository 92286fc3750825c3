// The base of the suite's non-visual components.
#pragma once

#include "platform/base/components.h"

class TNsBaseComponent : public TComponent {
 public:
  explicit TNsBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}
  bool Enabled() { return GetEnabled(); }
  void SetEnabledValue(bool Value) { SetEnabled(Value); }

 protected:
  virtual bool GetEnabled() { return FEnabled; }
  virtual void SetEnabled(bool Value) { FEnabled = Value; }

 private:
  bool FEnabled = false;
};
