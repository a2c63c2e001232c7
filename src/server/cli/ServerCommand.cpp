// Argument reading and the three things murvel_server does.
#include "server/cli/ServerCommand.h"

#include "MurvelVersion.h"
#include "server/http/HttpServer.h"
#include "server/service/Api.h"

#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program; serverEnvironment walks it.
extern char** environ;

namespace murvel::server {

namespace {

// Accepts the text only when from_chars consumes all of it and the value lies within low and high,
// both included. So "8480x", an empty text, a leading space or plus sign, and a number too large
// for int all end in the same message, which starts with the option's name from `what`.
int parseInteger(std::string_view text, int low, int high, const std::string& what) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw std::invalid_argument(what + ": ожидается число от " + std::to_string(low) + " до " + std::to_string(high));
  return value;
}

/// "HOST:PORT", "[v6]:PORT" or ":PORT" (all addresses of IPv4).
void parseListen(const std::string& text, ServerOptions& options) {
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:8480"
  // splits into "[::1]" and "8480", and the brackets are then dropped to leave "::1".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("--listen: ожидается ХОСТ:ПОРТ, например 127.0.0.1:8480");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  options.host = host.empty() ? "0.0.0.0" : host;
  // The range check comes before the cast, so the port always fits an unsigned short and is never
  // silently wrapped.
  options.port = static_cast<unsigned short>(parseInteger(text.substr(colon + 1), 0, 65535, "--listen"));
}

// An empty variable counts as unset. With HOME=/home/a and no XDG_DATA_HOME the result is
// /home/a/.local/share/murvel-server; with neither, the folder is relative to the working
// directory.
std::filesystem::path defaultDataDir(const std::map<std::string, std::string>& env) {
  if (const auto xdg = env.find("XDG_DATA_HOME"); xdg != env.end() && !xdg->second.empty())
    return std::filesystem::path(xdg->second) / "murvel-server";
  if (const auto home = env.find("HOME"); home != env.end() && !home->second.empty())
    return std::filesystem::path(home->second) / ".local/share/murvel-server";
  return "murvel-server";
}

/// Raises the descriptor limit to what the system allows: every event stream holds a socket.
void raiseDescriptorLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privileges. A failure here is
  // ignored, and the server runs on with the limit it had.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Runs the server until SIGTERM or SIGINT. The calling thread only starts and stops it and sleeps
// in sigwait between the two.
int serve(const ServerCommand& command) {
  // The stop signals are taken by sigwait below, never by a handler on some I/O thread; every
  // thread started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  // The server is built on *api, so api is declared first: locals are destroyed in reverse order,
  // and it outlives the server.
  const auto api = Api::open(ApiOptions{command.dataDir});
  HttpServer server(*api, command.server);
  server.start();
  // Looking at the certificate alone is enough, because parseServerCommand refuses a certificate
  // without a key.
  const std::string scheme = command.server.tlsCert.empty() ? "http" : "https";
  std::cout << "murvel_server " << murvel::version << ": данные в " << command.dataDir.string() << std::endl;
  if (!command.publicUrl.empty()) std::cout << "Адрес для клиентов: " << command.publicUrl << std::endl;
  // The last line names the address actually bound (a port of 0 picks a free one).
  std::cout << "Слушаю " << scheme << "://" << command.server.host << ":" << server.port() << std::endl;

  int received = 0;
  // A stop signal that arrived during startup has stayed pending behind the blocked mask and is
  // taken here at once, so it too leads to server.stop().
  sigwait(&stopSignals, &received);
  std::cerr << "Останавливаюсь (сигнал " << received << ")" << std::endl;
  server.stop();
  return 0;
}

}  // namespace

std::map<std::string, std::string> serverEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // The first '=' ends the name, so a value may contain more of them; an entry without one is
    // skipped.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const auto name = text.substr(0, eq);
    if (name.starts_with("MURVEL_SERVER_") || name == "HOME" || name == "XDG_DATA_HOME")
      env.emplace(std::string(name), std::string(text.substr(eq + 1)));
  }
  return env;
}

std::string serverUsage() {
  return "Использование:\n"
         "  murvel_server [--listen ХОСТ:ПОРТ] [--data ПАПКА] [--public-url АДРЕС]\n"
         "                [--tls-cert ФАЙЛ --tls-key ФАЙЛ]\n"
         "  murvel_server invite [--days N] [--data ПАПКА]\n"
         "  murvel_server backup [--data ПАПКА] --to ФАЙЛ\n"
         "  murvel_server --help | --version\n"
         "\n"
         "  --listen      адрес и порт (по умолчанию 127.0.0.1:8480)\n"
         "  --data        папка с базой и файлами (по умолчанию $XDG_DATA_HOME/murvel-server)\n"
         "  --public-url  адрес, по которому сервер видят клиенты (для сообщений)\n"
         "  --tls-cert, --tls-key  сертификат и ключ PEM: сервер говорит по HTTPS\n"
         "  invite        создаёт приглашение; код печатается последней строкой\n"
         "  backup        согласованная копия базы, можно при работающем сервере\n"
         "\n"
         "Переменные окружения: MURVEL_SERVER_LISTEN, MURVEL_SERVER_DATA, MURVEL_SERVER_PUBLIC_URL,\n"
         "MURVEL_SERVER_TLS_CERT, MURVEL_SERVER_TLS_KEY (параметры командной строки важнее).\n";
}

// Fills the command in layers, each overriding the one before: built-in defaults, then the
// environment, then the arguments. Checks that involve several options wait until all layers are
// in.
ServerCommand parseServerCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  ServerCommand command;
  const auto fromEnv = [&](const char* name) -> std::string {
    // A missing variable and an empty one look the same to the code below, so an empty
    // MURVEL_SERVER_DATA or MURVEL_SERVER_LISTEN keeps the default.
    const auto found = env.find(name);
    return found == env.end() ? std::string() : found->second;
  };
  command.dataDir = defaultDataDir(env);
  if (const auto data = fromEnv("MURVEL_SERVER_DATA"); !data.empty()) command.dataDir = data;
  if (const auto listen = fromEnv("MURVEL_SERVER_LISTEN"); !listen.empty()) parseListen(listen, command.server);
  command.publicUrl = fromEnv("MURVEL_SERVER_PUBLIC_URL");
  command.server.tlsCert = fromEnv("MURVEL_SERVER_TLS_CERT");
  command.server.tlsKey = fromEnv("MURVEL_SERVER_TLS_KEY");

  std::size_t i = 0;
  // A subcommand is recognised only as the first argument; anywhere later the same word is
  // rejected as an unknown parameter.
  if (!args.empty() && (args[0] == "invite" || args[0] == "backup")) {
    command.kind = args[0] == "invite" ? CommandKind::invite : CommandKind::backup;
    i = 1;
  }
  for (; i < args.size(); ++i) {
    const auto& arg = args[i];
    // Steps i onto the option's value, and the loop's own increment then moves past it: for
    // "--data /srv --listen :80", i goes from 0 to 1 here and to 2 in the loop. `arg` still refers
    // to the option itself, so the error names it.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + ": нужно значение");
      return args[++i];
    };
    // An option that does not belong to the chosen command falls through to the last branch:
    // "invite --listen :80" is refused rather than ignored.
    const bool serving = command.kind == CommandKind::serve;
    if (arg == "--help" || arg == "-h") {
      command.kind = CommandKind::help;
      // Returning at once leaves later arguments unread and skips the checks after the loop, so
      // help is shown even beside an incomplete command.
      return command;
    } else if (arg == "--version") {
      command.kind = CommandKind::version;
      return command;
    } else if (arg == "--data") {
      command.dataDir = value();
    } else if (arg == "--listen" && serving) {
      parseListen(value(), command.server);
    } else if (arg == "--public-url" && serving) {
      command.publicUrl = value();
    } else if (arg == "--tls-cert" && serving) {
      command.server.tlsCert = value();
    } else if (arg == "--tls-key" && serving) {
      command.server.tlsKey = value();
    } else if (arg == "--days" && command.kind == CommandKind::invite) {
      command.inviteDays = parseInteger(value(), 1, 365, "--days");
    } else if (arg == "--to" && command.kind == CommandKind::backup) {
      command.backupTarget = value();
    } else {
      throw std::invalid_argument("Неизвестный параметр: " + arg);
    }
  }
  if (command.kind == CommandKind::backup && command.backupTarget.empty())
    throw std::invalid_argument("backup: укажите файл копии: --to ФАЙЛ");
  // Comparing the two emptiness tests catches exactly one being set. It runs on the merged values,
  // so a certificate from the environment may be paired with a key from the command line.
  if (command.server.tlsCert.empty() != command.server.tlsKey.empty())
    throw std::invalid_argument("--tls-cert и --tls-key задаются только вместе");
  return command;
}

// Two separate try blocks keep the failures apart: a wrong command line prints the usage and exits
// with 2, while a failure during the work prints only its message and exits with 1.
int runServerCommand(int argc, char** argv) {
  ServerCommand command;
  try {
    command = parseServerCommand(std::vector<std::string>(argv + 1, argv + argc), serverEnvironment());
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n\n" << serverUsage();
    return 2;
  }
  try {
    switch (command.kind) {
      case CommandKind::help:
        std::cout << serverUsage();
        return 0;
      case CommandKind::version:
        std::cout << "murvel_server " << murvel::version << "\n";
        return 0;
      case CommandKind::invite: {
        // Opening the database beside a running server is safe: SQLite serialises the writers.
        const auto api = Api::open(ApiOptions{command.dataDir});
        const auto code = api->makeInvite(command.inviteDays);
        // The code stands alone on the last line of stdout, as the usage text promises, so a
        // script can pick it up.
        std::cout << "Приглашение на " << command.inviteDays << " дн. (одна регистрация):\n" << code << std::endl;
        return 0;
      }
      case CommandKind::backup: {
        const auto api = Api::open(ApiOptions{command.dataDir});
        api->backupTo(command.backupTarget);
        // These notes go to stderr, so a backup prints nothing on stdout.
        std::cerr << "Копия базы: " << command.backupTarget.string()
                  << "\nФайлы вложений лежат в " << (command.dataDir / "attachments").string()
                  << ": копируйте их отдельно.\n";
        return 0;
      }
      case CommandKind::serve:
        return serve(command);
    }
  } catch (const std::exception& e) {
    std::cerr << "murvel_server: " << e.what() << "\n";
    return 1;
  }
  return 1;
}

}  // namespace murvel::server
