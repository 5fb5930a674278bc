/*
 * Serves game clients over WebSocket, plain or TLS, on one Asio loop that runs only inside the
 * caller's Service, RunUntil, RunUntilReadable and Linger calls. An accepted socket becomes a
 * Session that shakes hands, asks the lobby through Impl for admission, then hands binary frames
 * to the lobby while Send queues what goes back. Impl holds the session table and the counters
 * these callbacks share, without a lock, so one thread has to drive the loop. Open comes first,
 * and Service has to precede the other running calls because it sets the lobby pointer the
 * callbacks use.
 */
#include "server/ws_port.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <utility>

#include "host/net/protocol.hpp"
#include "server/steady_ms.hpp"

namespace nd::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A connection that has not finished its handshakes by then is closed.
constexpr auto kHandshakeTime = std::chrono::seconds(5);
// Messages queued for a client that reads too slowly: beyond this it is dropped.
constexpr size_t kMaxQueued = 512;
// Connections still shaking hands at once, before the lobby counts them.
constexpr size_t kMaxPending = 256;

// Lets Impl keep plain and TLS connections in one table, since WsSession is a different type for
// each stream.
class Session {
 public:
  virtual ~Session() = default;
  virtual void Start() = 0;
  virtual void Send(std::vector<uint8_t> message) = 0;
  virtual void Close() = 0;
};

}  // namespace

struct WsPort::Impl {
  asio::io_context io;
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unordered_map<ClientId, std::shared_ptr<Session>> sessions;  // the lobby's clients
  size_t pending = 0;                                               // connections shaking hands
  size_t live = 0;  // connections not yet ended, goodbyes included
  ClientId nextId;
  Lobby* lobby = nullptr;
  // The other port's socket, watched while this port's loop sleeps; its own copy of the
  // descriptor, so that closing it leaves the other port's alone.
  std::unique_ptr<asio::posix::stream_descriptor> watched;
  int watchedSocket = -1;
  bool watching = false, readable = false;

  explicit Impl(ClientId first) : nextId(first) {}

  void Accept();
  // From a session: its handshakes are done; false when the lobby refuses it.
  bool Opened(ClientId id, const std::string& host, uint16_t port,
              const std::shared_ptr<Session>& s) {
    // The handshakes are over either way, so the place under kMaxPending is freed even for a
    // refused client.
    --pending;
    std::vector<uint8_t> refusal;
    if (!lobby->Connect(id, host, host + ":" + std::to_string(port), SteadyMs(), refusal)) {
      s->Send(std::move(refusal));
      s->Close();
      return false;
    }
    sessions[id] = s;
    return true;
  }
  void Message(ClientId id, const uint8_t* data, size_t size) {
    // A client the lobby has dropped may still send until its socket closes; its id is no longer
    // in the table, so those messages are ignored.
    if (sessions.count(id)) lobby->Receive(id, data, size, SteadyMs());
  }
  // The connection is gone (or never opened): the lobby hears of it unless it dropped it.
  void Gone(ClientId id, bool opened) {
    --live;
    if (!opened) {
      --pending;
      return;
    }
    if (sessions.erase(id)) lobby->Disconnect(id, SteadyMs());
  }
};

namespace {

// Each pending operation holds a shared_ptr to its session, which therefore lives until the last
// handler has run, even after Drop takes it out of the table. shared_from_this needs such an owner
// to exist, so the first operation begins in Start and not in the constructor.
template <typename Stream>
class WsSession : public Session, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  template <typename... Args>
  WsSession(WsPort::Impl& port, ClientId id, Args&&... args)
      : port_(port), id_(id), ws_(std::forward<Args>(args)...) {}

  void Start() override {
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) return self->End(ec);
                                         self->Upgrade();
                                       });
    } else {
      Upgrade();
    }
  }

  void Send(std::vector<uint8_t> message) override {
    if (closing_) return;
    if (outbox_.size() >= kMaxQueued) {  // it reads too slowly to follow a game
      Close();
      return;
    }
    outbox_.push_back(std::move(message));
    // A size of 1 means nothing was being written, so this message starts the chain; otherwise the
    // handler of the current write reaches it in turn.
    if (outbox_.size() == 1) WriteNext();
  }

  void Close() override {
    if (closing_) return;
    closing_ = true;
    if (!writing_) Finish();  // else once the last queued message is out
  }

 private:
  void Upgrade() {
    // The websocket stream has timers of its own, and Beast requires the tcp_stream's to be off
    // while they are in use.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    // Beast applies this limit to the closing handshake too, so a peer that never answers the
    // close cannot hold the session open.
    t.handshake_timeout = kHandshakeTime;
    ws_.set_option(t);
    ws_.read_message_max(4 * 1024);
    ws_.binary(true);
    ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->End(ec);
      const auto remote = beast::get_lowest_layer(self->ws_).socket().remote_endpoint(ec);
      const std::string host = ec ? "?" : remote.address().to_string();
      // Set before Opened, which lowers pending itself and may close the session: End would
      // otherwise lower pending a second time, and Finish would skip the close frame.
      self->opened_ = true;
      if (self->port_.Opened(self->id_, host, ec ? 0 : remote.port(), self)) self->Read();
    });
  }

  void Read() {
    ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->End(ec);
      if (self->ws_.got_binary()) {
        const auto data = self->in_.cdata();
        self->port_.Message(self->id_, static_cast<const uint8_t*>(data.data()), data.size());
      }
      self->in_.consume(self->in_.size());
      // A failed write may have ended the session while this read's success was waiting to be
      // handled.
      if (!self->ended_) self->Read();
    });
  }

  void WriteNext() {
    writing_ = true;
    // The buffer only points at the front message, so that message stays in the queue until the
    // handler pops it; pushing to the back of a deque leaves it in place.
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = this->shared_from_this()](beast::error_code ec, size_t) {
                      self->writing_ = false;
                      if (ec) return self->End(ec);
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) {
                        self->WriteNext();
                      } else if (self->closing_) {
                        self->Finish();
                      }
                    });
  }

  void Finish() {
    if (!opened_) return End({});
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](beast::error_code ec) { self->End(ec); });
  }

  void End(beast::error_code) {
    // Closing the socket makes the other outstanding operations fail and come here as well; only
    // the first may reach Gone, or live would drop twice.
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    port_.Gone(id_, opened_);
  }

  WsPort::Impl& port_;
  ClientId id_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  std::deque<std::vector<uint8_t>> outbox_;
  bool writing_ = false, closing_ = false, opened_ = false, ended_ = false;
};

}  // namespace

void WsPort::Impl::Accept() {
  acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      if (pending >= kMaxPending) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        ++pending;
        ++live;
        const ClientId id = nextId++;
        std::shared_ptr<Session> s;
        if (tls) {
          s = std::make_shared<WsSession<beast::ssl_stream<beast::tcp_stream>>>(
              *this, id, std::move(socket), *tls);
        } else {
          s = std::make_shared<WsSession<beast::tcp_stream>>(*this, id, std::move(socket));
        }
        s->Start();
      }
    }
    // Linger closes the acceptor, which completes this accept with an error; the check ends the
    // chain there.
    if (acceptor->is_open()) Accept();
  });
}

WsPort::WsPort(ClientId firstId) : impl_(std::make_unique<Impl>(firstId)) {}

WsPort::~WsPort() {
  impl_->watched.reset();
  impl_->sessions.clear();
  impl_->io.stop();
}

bool WsPort::Open(const std::string& bind, uint16_t port, const std::string& cert,
                  const std::string& key, std::string& error) {
  Impl& m = *impl_;
  beast::error_code ec;
  if (!cert.empty()) {
    m.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    m.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1);
    m.tls->use_certificate_chain_file(cert, ec);
    if (ec) {
      error = "--tls-cert " + cert + ": " + ec.message();
      return false;
    }
    m.tls->use_private_key_file(key, asio::ssl::context::pem, ec);
    if (ec) {
      error = "--tls-key " + key + ": " + ec.message();
      return false;
    }
  }
  const asio::ip::address address = bind.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                                 : asio::ip::make_address(bind, ec);
  if (ec) {
    error = "--bind " + bind + ": not an address";
    return false;
  }
  m.acceptor = std::make_unique<tcp::acceptor>(m.io);
  const tcp::endpoint at(address, port);
  m.acceptor->open(at.protocol(), ec);
  if (!ec) m.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) m.acceptor->bind(at, ec);
  if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot open TCP port " + std::to_string(port) + " (" + ec.message() + ")";
    return false;
  }
  m.Accept();
  return true;
}

size_t WsPort::Service(Lobby& lobby) {
  impl_->lobby = &lobby;
  const size_t ran = impl_->io.poll();
  // An io_context that has run out of work stays stopped, and later calls would return at once
  // without this.
  impl_->io.restart();
  return ran;
}

void WsPort::RunUntil(std::chrono::steady_clock::time_point until) {
  Impl& m = *impl_;
  while (std::chrono::steady_clock::now() < until && m.io.run_one_until(until) > 0) {
  }
  m.io.restart();
}

bool WsPort::Watch(int socket) {
  Impl& m = *impl_;
  const int copy = ::dup(socket);
  if (copy < 0) return false;
  m.watched.reset();
  // Destroying the old descriptor cancels its wait, whose handler then leaves the flags alone, so
  // watching is cleared here for the new one.
  m.watching = false;
  m.watched = std::make_unique<asio::posix::stream_descriptor>(m.io, copy);
  m.watchedSocket = socket;
  return true;
}

void WsPort::RunUntilReadable(std::chrono::steady_clock::time_point until) {
  Impl& m = *impl_;
  if (!m.watched) return RunUntil(until);
  // Already readable: the epoll under Asio reports only what comes from now on.
  pollfd p{m.watchedSocket, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) return;
  m.readable = false;
  // A wait left from a call that ended on time is still armed and is used again instead of adding
  // a second.
  if (!m.watching) {
    m.watching = true;
    m.watched->async_wait(asio::posix::stream_descriptor::wait_read, [&m](beast::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      m.watching = false;
      m.readable = true;
    });
  }
  while (!m.readable && std::chrono::steady_clock::now() < until && m.io.run_one_until(until) > 0) {
  }
  m.io.restart();
}

void WsPort::Linger(int waitMs) {
  impl_->acceptor->close();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (impl_->live > 0 && std::chrono::steady_clock::now() < until) {
    // Short slices let live be checked again, since a wait on the watched socket can keep the loop
    // busy after the last session ends. With waitMs 25 the slices start near 0, 10 and 20, so the
    // end may come near 30.
    impl_->io.run_for(std::chrono::milliseconds(10));
    impl_->io.restart();
  }
}

void WsPort::Send(ClientId to, const std::vector<uint8_t>& message, bool) {
  auto it = impl_->sessions.find(to);
  if (it != impl_->sessions.end()) it->second->Send(message);
}

void WsPort::Drop(ClientId client) {
  auto it = impl_->sessions.find(client);
  if (it == impl_->sessions.end()) return;
  std::shared_ptr<Session> s = it->second;
  // Erased before Close so that Gone finds no entry and does not report to the lobby a drop it
  // asked for; s keeps the session alive meanwhile.
  impl_->sessions.erase(it);
  s->Close();
}

uint32_t WsPort::RoundTripMs(ClientId) const {
  return 0;  // TCP keeps it to itself; the game measures its own
}

}  // namespace nd::server
