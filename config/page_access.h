// What the configuration workflows need from the settings page, so that the window, the
// command line and the tests run the same code.
#pragma once

#include <string>

#include "config/config_record.h"

class PageAccess {
 public:
  virtual ~PageAccess() = default;
  virtual ConfigRecord& Record() = 0;
  // Controls -> record (with validation messages) / record -> controls.
  virtual void CollectRecord() = 0;
  virtual void ShowRecord() = 0;
  // The text in the logo box.
  virtual std::u16string LogoBoxText() = 0;
  // Marks the record as read (a complete decode happened) for this connection.
  virtual void SetRecordLoaded() = 0;
  // Countdown 1 and apply-as-default: the write and the device-side actions follow.
  virtual void ArmApplyAsDefault() = 0;
};
