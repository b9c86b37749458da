/*
 * Serves the single-instance socket from the Qt event loop. A notifier on the listening socket
 * accepts all pending connections, and each connection gets its own read notifier, keyed by its
 * descriptor. A complete command runs its handler and is answered unless invalid, and then the
 * connection is dropped.
 */
#include "monitor/qt/InstanceListener.h"

#include <QSocketNotifier>

#include "gui/Messages.h"

namespace kd {

TInstanceListener::TInstanceListener(const std::string& folder, std::function<void()> onShow,
                                     std::function<void()> onClose, QObject* parent)
    : QObject(parent),
      Server(TInstanceServer::Listen(folder)),
      OnShow(std::move(onShow)),
      OnClose(std::move(onClose)) {
  // With no server there is no notifier, and Listening() reports false.
  if (!Server) return;
  ServerNotifier = new QSocketNotifier(Server->Fd(), QSocketNotifier::Read, this);
  connect(ServerNotifier, &QSocketNotifier::activated, this, [this] { AcceptClients(); });
}

TInstanceListener::~TInstanceListener() {
  // The notifiers are deleted before clear() closes their connections.
  for (auto& [fd, client] : Clients) delete client.Notifier;
  Clients.clear();
}

void TInstanceListener::AcceptClients() {
  while (auto connection = Server->Accept()) {
    // The map is ordered by descriptor, so the client dropped is the one with the lowest
    // descriptor.
    if (Clients.size() >= MaxClients) {
      auto oldest = Clients.begin();
      oldest->second.Notifier->setEnabled(false);
      oldest->second.Notifier->deleteLater();
      Clients.erase(oldest);
    }
    const int fd = connection->Fd();
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { ReadClient(fd); });
    Clients[fd] = TClient{std::move(connection), notifier};
    // A line that arrived with the connection is read at once.
    ReadClient(fd);
  }
}

void TInstanceListener::ReadClient(int fd) {
  auto it = Clients.find(fd);
  if (it == Clients.end()) return;
  const TInstanceCommand command = it->second.Connection->ReadCommand();
  // A command that is not complete yet leaves the client waiting for more data.
  if (command == TInstanceCommand::icNone) return;
  if (command == TInstanceCommand::icShow && OnShow) Guarded(OnShow);
  if (command == TInstanceCommand::icClose && OnClose) Guarded(OnClose);
  // An invalid command gets no answer, but its connection is still closed below.
  if (command != TInstanceCommand::icInvalid) it->second.Connection->Reply();
  // Called from this notifier's own signal: switch it off now, free it later.
  it->second.Notifier->setEnabled(false);
  it->second.Notifier->deleteLater();
  // Erasing the entry destroys the connection, which closes it.
  Clients.erase(it);
}

}  // namespace kd
