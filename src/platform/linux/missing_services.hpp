// Stand-ins for services the program did not register: every operation fails with a reason,
// so a missing registration shows up as an error instead of a crash.
#pragma once

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

class MissingServices final : public LoginItems,
                              public Notifier,
                              public UrlOpener,
                              public UpdateService {
 public:
  Result<bool> is_registered() override { return missing(); }
  Status register_item() override { return missing(); }
  Status unregister_item() override { return missing(); }
  Status show(const Notification&) override { return missing(); }
  Status open(const std::string&) override { return missing(); }
  Result<std::unique_ptr<UpdateChecker>> create_checker() override { return missing(); }
  Status install(const UpdateDescriptor&, std::vector<std::uint8_t>) override { return missing(); }

 private:
  static std::unexpected<std::string> missing() { return fail("the service is not registered"); }
};

}  // namespace corvel::platform::linux_shell
