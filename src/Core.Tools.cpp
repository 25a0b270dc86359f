/* The engine core: tools mode. */

#include "Core.hpp"

#include "Arguments.hpp"
#include "Tool/GeometryDataPrinter.hpp"
#include "Tool/ShowVulkanInformation.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* The names "-t" accepts, in the order listed when the name is missing or unknown. */
		constexpr auto ToolNames{"vulkanInfo, printGeometry, convertGeometry"};
	}

	int
	Core::executeToolsMode ()
	{
		TraceInfo{TracerTag} << "Executing in tools mode ...";

		const auto & arguments = m_primaryServices.arguments();
		const auto toolName = arguments.get(ToolsArg, ToolsLongArg).value_or(std::string{});

		if ( toolName == "vulkanInfo" )
		{
			Tool::ShowVulkanInformation tool{m_primaryServices, m_vulkanInstance};

			return tool.execute() ? ExitSuccess : ExitFailure;
		}

		if ( toolName == "printGeometry" )
		{
			Tool::GeometryDataPrinter tool{arguments};

			return tool.execute() ? ExitSuccess : ExitFailure;
		}

		if ( toolName == "convertGeometry" )
		{
			return ExitSuccess;
		}

		/* A missing name was reported by the base level. */
		if ( !toolName.empty() )
		{
			TraceWarning{TracerTag} << "Unrecognized tools '" << toolName << "' !";
		}

		TraceInfo{TracerTag} << "The tools are: " << ToolNames << ".";

		return ExitFailure;
	}
}
