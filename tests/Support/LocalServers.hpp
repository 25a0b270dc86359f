#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/* Servers started by the network tests and benchmarks on 127.0.0.1: a certificate authority and
 * leaf certificates made with the openssl command, nginx, openssl s_server and tinyproxy. */
namespace Ovl::Tests
{
	/** @brief True when nothing is bound to 127.0.0.1:port at this moment. */
	inline
	bool
	loopbackPortBindable (uint16_t port)
	{
		const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

		if ( descriptor < 0 )
		{
			return false;
		}

		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		const bool bound = ::bind(descriptor, reinterpret_cast< sockaddr * >(&address), sizeof(address)) == 0;
		::close(descriptor);

		return bound;
	}

	/**
	 * @brief A TCP port on 127.0.0.1 for a server or a "nobody listening" address, reserved for the rest of this process (0 when none could be found).
	 * @note The port lies below the kernel's ephemeral range, so neither a client socket nor a bind to port 0
	 * (of this or any other process) can be handed it between this call and the server's own bind, and a
	 * connection to it can never meet itself. A lock file per port, held until the process ends, keeps test
	 * processes running side by side from choosing the same one.
	 */
	inline
	uint16_t
	freeLoopbackPort ()
	{
		static std::mutex guard;
		static std::vector< int > heldLocks;

		const std::lock_guard< std::mutex > lock{guard};

		unsigned ephemeralLow = 32768;

		if ( std::ifstream range{"/proc/sys/net/ipv4/ip_local_port_range"}; range )
		{
			range >> ephemeralLow;
		}

		constexpr unsigned Span = 12000;
		const unsigned low = ephemeralLow > 1024 + Span ? ephemeralLow - Span : 1024;

		if ( ephemeralLow <= low + 64 || ephemeralLow > 65535 )
		{
			return 0;
		}

		std::error_code error;
		const auto directory = std::filesystem::temp_directory_path(error) / ("ovalis-test-ports-" + std::to_string(::getuid()));
		std::filesystem::create_directories(directory, error);

		const unsigned count = ephemeralLow - low;
		const unsigned first = std::random_device{}() % count;

		for ( unsigned step = 0; step < count; ++step )
		{
			const auto port = static_cast< uint16_t >(low + (first + step) % count);
			const auto lockFile = directory / (std::to_string(port) + ".lock");
			const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

			if ( descriptor < 0 )
			{
				/* No lock directory: fall back to the bind check alone. */
				if ( loopbackPortBindable(port) )
				{
					return port;
				}

				continue;
			}

			if ( ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !loopbackPortBindable(port) )
			{
				::close(descriptor);

				continue;
			}

			heldLocks.push_back(descriptor);

			return port;
		}

		return 0;
	}

	/** @brief True when a TCP connection to 127.0.0.1:port is accepted. */
	inline
	bool
	loopbackPortAccepts (uint16_t port)
	{
		const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);

		if ( descriptor < 0 )
		{
			return false;
		}

		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		const bool accepted = ::connect(descriptor, reinterpret_cast< sockaddr * >(&address), sizeof(address)) == 0;
		::close(descriptor);

		return accepted;
	}

	/** @brief A child process started with an argument vector; terminated and reaped at destruction. */
	class ChildProcess final
	{
		public:

			ChildProcess () = default;

			ChildProcess (const ChildProcess &) = delete;
			ChildProcess & operator= (const ChildProcess &) = delete;

			~ChildProcess ()
			{
				this->stop();
			}

			/** @brief Starts the program (found on PATH) in a directory, its output to a log file; false when it cannot start. */
			bool
			start (const std::vector< std::string > & arguments, const std::filesystem::path & logFile, const std::filesystem::path & directory = {})
			{
				std::vector< char * > argv;

				for ( const auto & argument : arguments )
				{
					argv.push_back(const_cast< char * >(argument.c_str()));
				}

				argv.push_back(nullptr);

				posix_spawn_file_actions_t actions;
				posix_spawn_file_actions_init(&actions);
				posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
				posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
				posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

				if ( !directory.empty() )
				{
					posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
				}

				const auto result = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
				posix_spawn_file_actions_destroy(&actions);

				if ( result != 0 )
				{
					m_pid = 0;
				}

				return m_pid > 0;
			}

			/** @brief Waits (at most 5 s) until the port accepts connections; false when the child died or time ran out. */
			bool
			waitForPort (uint16_t port) const
			{
				for ( int attempt = 0; attempt < 250; ++attempt )
				{
					if ( loopbackPortAccepts(port) )
					{
						return true;
					}

					int status = 0;

					if ( m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) == m_pid )
					{
						return false;
					}

					std::this_thread::sleep_for(std::chrono::milliseconds{20});
				}

				return false;
			}

			void
			stop ()
			{
				if ( m_pid > 0 )
				{
					::kill(m_pid, SIGTERM);
					int status = 0;
					::waitpid(m_pid, &status, 0);
					m_pid = 0;
				}
			}

		private:

			pid_t m_pid{0};
	};

	/**
	 * @brief A certificate authority and leaf certificates made with the openssl command (P-256 keys):
	 * "localhost.pem" (localhost, 127.0.0.1, ::1), "other.pem" (only other.invalid), "expired.pem" (localhost, expired).
	 */
	class TestCertificates final
	{
		public:

			TestCertificates ()
			{
				const auto ca = [this] (const char * name) {
					return (m_directory / name).string();
				};

				if ( runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
						"-keyout", ca("ca.key"), "-out", ca("ca.pem"), "-days", "2", "-subj", "/CN=Ovalis Test CA"}) != 0 )
				{
					return;
				}

				m_valid = this->makeLeaf("localhost", "/CN=localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1", "2") &&
					this->makeLeaf("other", "/CN=other.invalid", "subjectAltName=DNS:other.invalid", "2") &&
					this->makeLeaf("expired", "/CN=localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1", "-1");
			}

			/** @brief True when every file was made. */
			[[nodiscard]]
			bool valid () const noexcept { return m_valid; }

			[[nodiscard]]
			const ScratchDirectory & directory () const noexcept { return m_directory; }

			/** @brief The authority's certificate, to trust. */
			[[nodiscard]]
			std::filesystem::path authority () const { return m_directory / "ca.pem"; }

			[[nodiscard]]
			std::filesystem::path certificate (const std::string & name) const { return m_directory / (name + ".pem"); }

			[[nodiscard]]
			std::filesystem::path key (const std::string & name) const { return m_directory / (name + ".key"); }

		private:

			bool
			makeLeaf (const std::string & name, const std::string & subject, const std::string & extension, const std::string & days)
			{
				const auto path = [this] (const std::string & file) {
					return (m_directory / file).string();
				};

				const auto extensionFile = m_directory.write(name + ".ext", extension + "\n");

				return runTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
						"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", subject}) == 0 &&
					runTool({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
						"-CAcreateserial", "-out", path(name + ".pem"), "-days", days, "-extfile", extensionFile.string()}) == 0;
			}

			ScratchDirectory m_directory;
			bool m_valid{false};
	};

	/**
	 * @brief nginx serving a directory over TLS (and optionally plain HTTP) on 127.0.0.1 with keep-alive, in the foreground.
	 * @note The access log writes "$connection $connection_requests $request" per request: equal connection
	 * numbers mean one reused connection (one TLS handshake).
	 */
	class NginxServer final
	{
		public:

			/** @brief Starts nginx with the leaf certificate; extraServer is inserted into the TLS server block. */
			bool
			start (const std::filesystem::path & certificate, const std::filesystem::path & key, const std::string & extraServer = {}, const std::string & extraHttp = {})
			{
				if ( !toolAvailable("nginx") && !std::filesystem::exists("/usr/sbin/nginx") )
				{
					return false;
				}

				m_port = freeLoopbackPort();
				m_plainPort = freeLoopbackPort();
				std::filesystem::create_directories(m_directory / "www");
				std::filesystem::create_directories(m_directory / "temp");

				const auto root = m_directory.path().string();
				const std::string configuration =
					"daemon off;\nmaster_process off;\nworker_processes 1;\npid " + root + "/nginx.pid;\n"
					"error_log " + root + "/error.log warn;\n"
					"events { worker_connections 64; }\n"
					"http {\n"
					"  log_format reuse '$connection $connection_requests $request';\n"
					"  access_log " + root + "/access.log reuse;\n"
					"  client_body_temp_path " + root + "/temp; proxy_temp_path " + root + "/temp; fastcgi_temp_path " + root + "/temp;\n"
					"  uwsgi_temp_path " + root + "/temp; scgi_temp_path " + root + "/temp;\n"
					"  keepalive_timeout 60s; keepalive_requests 1000; sendfile on;\n"
					"  default_type application/octet-stream;\n"
					"  types { text/plain txt; text/html html; application/json json; }\n" + extraHttp +
					"  server {\n"
					"    listen 127.0.0.1:" + std::to_string(m_port) + " ssl;\n"
					"    ssl_certificate " + certificate.string() + ";\n"
					"    ssl_certificate_key " + key.string() + ";\n"
					"    root " + root + "/www;\n" + extraServer +
					"  }\n"
					"  server {\n"
					"    listen 127.0.0.1:" + std::to_string(m_plainPort) + ";\n"
					"    root " + root + "/www;\n"
					"  }\n"
					"}\n";

				const auto configurationFile = m_directory.write("nginx.conf", configuration);
				const std::string program = toolAvailable("nginx") ? "nginx" : "/usr/sbin/nginx";

				return m_process.start({program, "-e", root + "/error.log", "-p", root, "-c", configurationFile.string()}, m_directory / "nginx.out") &&
					m_process.waitForPort(m_port) && m_process.waitForPort(m_plainPort);
			}

			/** @brief Writes a file under the served root. */
			void
			serve (const std::string & relative, const std::string & content)
			{
				m_directory.write(std::filesystem::path{"www"} / relative, content);
			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			[[nodiscard]]
			uint16_t plainPort () const noexcept { return m_plainPort; }

			/** @brief The access log lines so far. */
			[[nodiscard]]
			std::vector< std::string >
			accessLog () const
			{
				std::vector< std::string > lines;
				std::istringstream stream{ScratchDirectory::read(m_directory / "access.log")};

				for ( std::string line; std::getline(stream, line); )
				{
					lines.push_back(line);
				}

				return lines;
			}

		private:

			ScratchDirectory m_directory;
			ChildProcess m_process;
			uint16_t m_port{0};
			uint16_t m_plainPort{0};
	};

	/** @brief tinyproxy on 127.0.0.1 in the foreground; with credentials it answers 407 without them. */
	class TinyProxy final
	{
		public:

			bool
			start (const std::string & basicAuthUser = {}, const std::string & basicAuthPassword = {})
			{
				if ( !toolAvailable("tinyproxy") && !std::filesystem::exists("/usr/bin/tinyproxy") )
				{
					return false;
				}

				m_port = freeLoopbackPort();
				std::string configuration =
					"Port " + std::to_string(m_port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nAllow 127.0.0.1\n"
					"LogLevel Info\nLogFile \"" + (m_directory / "tinyproxy.log").string() + "\"\n"
					"PidFile \"" + (m_directory / "tinyproxy.pid").string() + "\"\n";

				if ( !basicAuthUser.empty() )
				{
					configuration += "BasicAuth " + basicAuthUser + " " + basicAuthPassword + "\n";
				}

				const auto configurationFile = m_directory.write("tinyproxy.conf", configuration);

				return m_process.start({"tinyproxy", "-d", "-c", configurationFile.string()}, m_directory / "tinyproxy.out") && m_process.waitForPort(m_port);
			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

			/** @brief The proxy's log so far. */
			[[nodiscard]]
			std::string log () const { return ScratchDirectory::read(m_directory / "tinyproxy.log"); }

		private:

			ScratchDirectory m_directory;
			ChildProcess m_process;
			uint16_t m_port{0};
	};

	/** @brief openssl s_server on 127.0.0.1 answering each connection with a status page ("-www"); extra arguments appended. */
	class OpenSSLServer final
	{
		public:

			bool
			start (const std::filesystem::path & certificate, const std::filesystem::path & key, const std::vector< std::string > & extra = {})
			{
				m_port = freeLoopbackPort();
				std::vector< std::string > arguments{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port),
					"-cert", certificate.string(), "-key", key.string(), "-www", "-quiet"};
				arguments.insert(arguments.end(), extra.begin(), extra.end());

				return m_process.start(arguments, m_directory / "s_server.out") && m_process.waitForPort(m_port);
			}

			[[nodiscard]]
			uint16_t port () const noexcept { return m_port; }

		private:

			ScratchDirectory m_directory;
			ChildProcess m_process;
			uint16_t m_port{0};
	};
}
