#include "lib/updates/notices.hpp"

namespace corvel::updates {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

std::optional<platform::Notification> check_notice(const platform::Result<CheckOutcome>& outcome,
                                                   bool manual, const std::string& current) {
  using Notice = std::optional<platform::Notification>;
  if (!outcome) {
    if (!manual) return std::nullopt;
    return platform::Notification{"Couldn't check for updates", outcome.error()};
  }
  return std::visit(Overloaded{
                        [&](const UpToDate&) -> Notice {
                          if (!manual) return std::nullopt;
                          return platform::Notification{
                              "Corvel is up to date",
                              "You have the latest version, " + current + "."};
                        },
                        [](const Downloaded& downloaded) -> Notice {
                          return platform::Notification{
                              "Corvel has an update",
                              "Version " + downloaded.version +
                                  " is ready. Choose \"Restart to update\" in the tray menu."};
                        },
                        [&](const Ready& ready) -> Notice {
                          if (!manual) return std::nullopt;
                          return platform::Notification{
                              "An update is ready",
                              "Choose \"Restart to update\" in the tray menu to install Corvel " +
                                  ready.version + "."};
                        },
                    },
                    *outcome);
}

platform::Notification install_failed_notice(const std::string& site_host) {
  return {"Couldn't install the update", "Download Corvel again from " + site_host + "."};
}

}  // namespace corvel::updates
