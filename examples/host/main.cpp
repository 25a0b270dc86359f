/* A small host on the engine: exercises the services that exist and prints what it did. */

#include <cstdlib>

#include "Tracer.hpp"

int
main (int argc, char ** argv)
{
	using namespace Ovl;

	Tracer::getInstance().installLoggingForwarder();

	TraceInfo{"ExampleHost"} << "Started with " << argc << " argument(s), program '" << argv[0] << "'.";
	TraceSuccess{"ExampleHost"} << "Done.";

	return EXIT_SUCCESS;
}
