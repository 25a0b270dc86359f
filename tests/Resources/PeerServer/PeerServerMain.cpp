/* A second engine for the sharing tests: starts the primary services over its own home and the data directory given,
 * a resource manager whose sharing server listens on the port given, prints "ready <base URL>" and serves until it is
 * asked to stop (SIGTERM or SIGINT). Usage: OvalisResourcePeerServer <home> <data directory> <port> [bearer token] */

#include <csignal>
#include <cstdlib>

#include <pthread.h>
#include <iostream>
#include <string>
#include <vector>

#include "Identification.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Resources/SharingServer.hpp"
#include "Settings.hpp"

int
main (int argc, char ** argv)
{
	if ( argc < 4 )
	{
		std::cerr << "Usage: OvalisResourcePeerServer <home> <data directory> <port> [bearer token]\n";

		return 2;
	}

	/* The stop signals are taken by sigwait() below; every thread started later inherits the mask. */
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGTERM);
	sigaddset(&stopSignals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

	::setenv("HOME", argv[1], 1);
	::unsetenv("XDG_CONFIG_HOME");
	::unsetenv("XDG_CACHE_HOME");
	::unsetenv("XDG_DATA_HOME");

	const std::vector< std::string > items{argv[0], "--data-directory", argv[2]};
	std::vector< const char * > pointers;

	for ( const auto & item : items )
	{
		pointers.push_back(item.c_str());
	}

	const Ovl::Identification identification{"OvalisResourcePeer", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
	Ovl::PrimaryServices services{static_cast< int >(pointers.size()), pointers.data(), identification};

	if ( !services.initialize() )
	{
		return 1;
	}

	auto & settings = services.settings();
	settings.set("Core/Resources/Sharing/Enabled", true);
	settings.set("Core/Resources/Sharing/Port", static_cast< uint16_t >(std::stoul(argv[3])));
	settings.set("Core/Resources/Sharing/BearerToken", std::string{argc > 4 ? argv[4] : ""});

	int status = 1;

	{
		Ovl::Resources::Manager manager{services};

		if ( manager.initialize() && manager.sharingServer() != nullptr )
		{
			std::cout << "ready " << manager.sharingServer()->baseURL() << std::endl;

			int signal = 0;
			(void)sigwait(&stopSignals, &signal);

			status = 0;
		}

		manager.stopBackgroundWork();
		(void)manager.terminate();
	}

	services.terminate();

	return status;
}
