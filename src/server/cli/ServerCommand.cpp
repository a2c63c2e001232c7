// Argument reading and the three things murvel_server does.
#include "server/cli/ServerCommand.h"

#include "server/cli/Sweeper.h"
#include "server/http/ClientAddress.h"
#include "server/http/HttpServer.h"
#include "server/service/Api.h"
#include "server/store/OpenStore.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

extern char** environ;

namespace murvel::server {

namespace {

int parseInteger(std::string_view text, int low, int high, const std::string& what) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw std::invalid_argument(what + ": ожидается число от " + std::to_string(low) + " до " + std::to_string(high));
  return value;
}

/// "HOST:PORT", "[v6]:PORT" or ":PORT" (all addresses of IPv4).
void parseListen(const std::string& text, ServerOptions& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("--listen: ожидается ХОСТ:ПОРТ, например 127.0.0.1:8480");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  options.host = host.empty() ? "0.0.0.0" : host;
  options.port = static_cast<unsigned short>(parseInteger(text.substr(colon + 1), 0, 65535, "--listen"));
}

std::chrono::milliseconds parseSeconds(std::string_view text, const std::string& what) {
  return std::chrono::seconds(parseInteger(text, 1, 3600, what));
}

/// "ADDR" or "ADDR,ADDR,…", added to what is there.
void addTrustedProxies(std::string_view text, ServerOptions& options) {
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string address(text.substr(0, comma));
    std::erase(address, ' ');
    if (!isIpAddress(address))
      throw std::invalid_argument("--trusted-proxy: ожидается IP-адрес прокси, например 127.0.0.1, а не «" + address + "»");
    options.trustedProxies.push_back(address);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
}

ApiOptions apiOptions(const ServerCommand& command) {
  ApiOptions options{command.dataDir};
  options.housekeeping = command.housekeeping;
  options.database = command.database;
  return options;
}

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
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int serve(const ServerCommand& command) {
  // The stop signals are taken by sigwait below, never by a handler on some I/O thread; every
  // thread started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  const auto api = Api::open(apiOptions(command));
  HttpServer server(*api, command.server);
  server.start();
  const Sweeper sweeper(*api, std::chrono::hours(1));
  const std::string scheme = command.server.tlsCert.empty() ? "http" : "https";
  std::cout << "murvel_server " << MURVEL_SERVER_VERSION << ": данные в "
            << (command.database.empty() ? command.dataDir.string()
                                         : maskedDatabaseUrl(command.database) + ", файлы в " + command.dataDir.string())
            << std::endl;
  if (!command.publicUrl.empty()) std::cout << "Адрес для клиентов: " << command.publicUrl << std::endl;
  // The last line names the address actually bound (a port of 0 picks a free one).
  std::cout << "Слушаю " << scheme << "://" << command.server.host << ":" << server.port() << std::endl;

  int received = 0;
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
         "  murvel_server [--listen ХОСТ:ПОРТ] [--data ПАПКА] [--database АДРЕС] [--public-url АДРЕС]\n"
         "                [--tls-cert ФАЙЛ --tls-key ФАЙЛ] [--trusted-proxy АДРЕС]...\n"
         "                [--header-timeout С] [--body-timeout С] [--idle-timeout С] [--session-days N]\n"
         "                [--streams-per-user N]\n"
         "  murvel_server invite [--days N] [--data ПАПКА] [--database АДРЕС] [--public-url АДРЕС]\n"
         "  murvel_server backup [--data ПАПКА] --to ПАПКА_КОПИИ\n"
         "  murvel_server delete-user ИМЯ [--data ПАПКА] [--database АДРЕС]\n"
         "  murvel_server --help | --version\n"
         "\n"
         "  --listen          адрес и порт (по умолчанию 127.0.0.1:8480)\n"
         "  --data            папка с базой и файлами (по умолчанию $XDG_DATA_HOME/murvel-server)\n"
         "  --database        база PostgreSQL вместо встроенной: postgresql://…\n"
         "                    (файлы вложений остаются в папке --data)\n"
         "  --public-url      адрес, по которому сервер видят клиенты: показывается при запуске\n"
         "                    и в подсказке invite\n"
         "  --tls-cert, --tls-key  сертификат и ключ PEM: сервер говорит по HTTPS\n"
         "  --trusted-proxy   IP обратного прокси (можно несколько раз или через запятую): только от\n"
         "                    него заголовок X-Forwarded-For считается адресом клиента\n"
         "  --header-timeout  секунд на заголовки запроса с первого байта (по умолчанию 30)\n"
         "  --body-timeout    секунд без новых байтов тела запроса (по умолчанию 30)\n"
         "  --idle-timeout    секунд ожидания следующего запроса в соединении (по умолчанию 30)\n"
         "  --session-days    сеанс, не использованный столько дней, закрывается (по умолчанию 90)\n"
         "  --streams-per-user  потоков событий на одного пользователя; новый сверх этого закрывает\n"
         "                    его самый старый (по умолчанию 20)\n"
         "  invite            создаёт приглашение; код печатается последней строкой\n"
         "  backup            полная копия (база и файлы вложений) в новую папку, можно при\n"
         "                    работающем сервере; эта папка сама годится как --data\n"
         "  delete-user       удаляет учётную запись со всеми её сеансами, друзьями, задачами и файлами\n"
         "\n"
         "Переменные окружения: MURVEL_SERVER_LISTEN, MURVEL_SERVER_DATA, MURVEL_SERVER_DATABASE,\n"
         "MURVEL_SERVER_PUBLIC_URL, MURVEL_SERVER_TLS_CERT, MURVEL_SERVER_TLS_KEY,\n"
         "MURVEL_SERVER_TRUSTED_PROXY (через запятую), MURVEL_SERVER_HEADER_TIMEOUT,\n"
         "MURVEL_SERVER_BODY_TIMEOUT, MURVEL_SERVER_IDLE_TIMEOUT, MURVEL_SERVER_SESSION_DAYS,\n"
         "MURVEL_SERVER_STREAMS_PER_USER (параметры командной строки важнее).\n";
}

ServerCommand parseServerCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  ServerCommand command;
  const auto fromEnv = [&](const char* name) -> std::string {
    const auto found = env.find(name);
    return found == env.end() ? std::string() : found->second;
  };
  command.dataDir = defaultDataDir(env);
  if (const auto data = fromEnv("MURVEL_SERVER_DATA"); !data.empty()) command.dataDir = data;
  command.database = fromEnv("MURVEL_SERVER_DATABASE");
  if (const auto listen = fromEnv("MURVEL_SERVER_LISTEN"); !listen.empty()) parseListen(listen, command.server);
  command.publicUrl = fromEnv("MURVEL_SERVER_PUBLIC_URL");
  command.server.tlsCert = fromEnv("MURVEL_SERVER_TLS_CERT");
  command.server.tlsKey = fromEnv("MURVEL_SERVER_TLS_KEY");
  if (const auto v = fromEnv("MURVEL_SERVER_HEADER_TIMEOUT"); !v.empty())
    command.server.headerTimeout = parseSeconds(v, "MURVEL_SERVER_HEADER_TIMEOUT");
  if (const auto v = fromEnv("MURVEL_SERVER_BODY_TIMEOUT"); !v.empty())
    command.server.bodyTimeout = parseSeconds(v, "MURVEL_SERVER_BODY_TIMEOUT");
  if (const auto v = fromEnv("MURVEL_SERVER_IDLE_TIMEOUT"); !v.empty())
    command.server.idleTimeout = parseSeconds(v, "MURVEL_SERVER_IDLE_TIMEOUT");
  if (const auto v = fromEnv("MURVEL_SERVER_STREAMS_PER_USER"); !v.empty())
    command.server.streamsPerUser = static_cast<std::size_t>(parseInteger(v, 1, 1000000, "MURVEL_SERVER_STREAMS_PER_USER"));
  if (const auto v = fromEnv("MURVEL_SERVER_SESSION_DAYS"); !v.empty())
    command.housekeeping.sessionDays = parseInteger(v, 1, 3650, "MURVEL_SERVER_SESSION_DAYS");
  // The command line replaces the variable's list rather than adding to it.
  const auto proxiesFromEnv = fromEnv("MURVEL_SERVER_TRUSTED_PROXY");
  bool proxiesGiven = false;

  if (!proxiesFromEnv.empty()) addTrustedProxies(proxiesFromEnv, command.server);
  std::size_t i = 0;
  if (!args.empty() && (args[0] == "invite" || args[0] == "backup")) {
    command.kind = args[0] == "invite" ? CommandKind::invite : CommandKind::backup;
    i = 1;
  } else if (!args.empty() && args[0] == "delete-user") {
    command.kind = CommandKind::deleteUser;
    if (args.size() < 2 || args[1].starts_with("--")) throw std::invalid_argument("delete-user: укажите имя пользователя");
    command.username = args[1];
    i = 2;
  }
  for (; i < args.size(); ++i) {
    const auto& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + ": нужно значение");
      return args[++i];
    };
    const bool serving = command.kind == CommandKind::serve;
    if (arg == "--help" || arg == "-h") {
      command.kind = CommandKind::help;
      return command;
    } else if (arg == "--version") {
      command.kind = CommandKind::version;
      return command;
    } else if (arg == "--data") {
      command.dataDir = value();
    } else if (arg == "--database") {
      command.database = value();
    } else if (arg == "--listen" && serving) {
      parseListen(value(), command.server);
    } else if (arg == "--public-url" && (serving || command.kind == CommandKind::invite)) {
      command.publicUrl = value();
    } else if (arg == "--tls-cert" && serving) {
      command.server.tlsCert = value();
    } else if (arg == "--tls-key" && serving) {
      command.server.tlsKey = value();
    } else if (arg == "--trusted-proxy" && serving) {
      if (!proxiesGiven) command.server.trustedProxies.clear();
      proxiesGiven = true;
      addTrustedProxies(value(), command.server);
    } else if (arg == "--header-timeout" && serving) {
      command.server.headerTimeout = parseSeconds(value(), arg);
    } else if (arg == "--body-timeout" && serving) {
      command.server.bodyTimeout = parseSeconds(value(), arg);
    } else if (arg == "--idle-timeout" && serving) {
      command.server.idleTimeout = parseSeconds(value(), arg);
    } else if (arg == "--streams-per-user" && serving) {
      command.server.streamsPerUser = static_cast<std::size_t>(parseInteger(value(), 1, 1000000, arg));
    } else if (arg == "--session-days" && serving) {
      command.housekeeping.sessionDays = parseInteger(value(), 1, 3650, arg);
    } else if (arg == "--days" && command.kind == CommandKind::invite) {
      command.inviteDays = parseInteger(value(), 1, 365, "--days");
    } else if (arg == "--to" && command.kind == CommandKind::backup) {
      command.backupTarget = value();
    } else {
      throw std::invalid_argument("Неизвестный параметр: " + arg);
    }
  }
  if (command.kind == CommandKind::backup && command.backupTarget.empty())
    throw std::invalid_argument("backup: укажите новую папку для копии: --to ПАПКА");
  // A live upload writes its temporary at least once per body timeout: the sweep's grace stays
  // well above that, however long the operator makes it.
  command.housekeeping.fileGrace = std::max<std::chrono::seconds>(
      std::chrono::hours(1), 2 * std::chrono::duration_cast<std::chrono::seconds>(command.server.bodyTimeout));
  // The address is not repeated in the message: it may hold a password.
  if (!command.database.empty() && !isPostgresUrl(command.database))
    throw std::invalid_argument("--database: ожидается адрес вида postgresql://пользователь@хост/база");
  if (command.kind == CommandKind::backup && !command.database.empty())
    throw std::invalid_argument("backup: базу PostgreSQL копируйте средствами PostgreSQL (pg_dump)");
  if (command.server.tlsCert.empty() != command.server.tlsKey.empty())
    throw std::invalid_argument("--tls-cert и --tls-key задаются только вместе");
  return command;
}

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
        std::cout << "murvel_server " << MURVEL_SERVER_VERSION << "\n";
        return 0;
      case CommandKind::invite: {
        // Opening the database beside a running server is safe: both engines serialise the writers.
        const auto api = Api::open(apiOptions(command));
        const auto code = api->makeInvite(command.inviteDays);
        if (!command.publicUrl.empty())
          std::cout << "Регистрация: murvel register --server " << command.publicUrl << " --invite КОД ИМЯ\n";
        std::cout << "Приглашение на " << command.inviteDays << " дн. (одна регистрация):\n" << code << std::endl;
        return 0;
      }
      case CommandKind::backup: {
        const auto api = Api::open(apiOptions(command));
        const auto files = api->backupTo(command.backupTarget);
        std::cerr << "Копия в " << command.backupTarget.string() << ": база и файлов вложений " << files
                  << ".\nВосстановление: остановите сервер и запустите его с --data " << command.backupTarget.string()
                  << "\n(или скопируйте её murvel.db и attachments/ в папку данных).\n";
        return 0;
      }
      case CommandKind::deleteUser: {
        const auto api = Api::open(apiOptions(command));
        if (!api->deleteUser(command.username)) {
          std::cerr << "murvel_server: пользователя «" << command.username << "» нет\n";
          return 1;
        }
        std::cout << "Учётная запись «" << command.username << "» удалена\n";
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
