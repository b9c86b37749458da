// The running copy's side of the single-instance socket (monitor/ProgramInstance.h), driven by
// the Qt event loop: "SHOW" and "CLOSE" from another start reach the given handlers in the main
// thread, and the other start gets its answer once the handler has run.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "monitor/ProgramInstance.h"

class QSocketNotifier;

namespace kd {

class TInstanceListener : public QObject {
 public:
  // Listens in the session folder; without a usable socket the listener does nothing.
  TInstanceListener(const std::string& folder, std::function<void()> onShow,
                    std::function<void()> onClose, QObject* parent = nullptr);
  ~TInstanceListener() override;

  bool Listening() const { return Server != nullptr; }

 private:
  void AcceptClients();
  void ReadClient(int fd);

  // At most this many clients wait for their line at once; beyond that one of them is dropped.
  static constexpr size_t MaxClients = 4;

  std::unique_ptr<TInstanceServer> Server;
  QSocketNotifier* ServerNotifier = nullptr;
  struct TClient {
    std::unique_ptr<TInstanceConnection> Connection;
    QSocketNotifier* Notifier;
  };
  std::map<int, TClient> Clients;
  std::function<void()> OnShow;
  std::function<void()> OnClose;
};

}  // namespace kd
