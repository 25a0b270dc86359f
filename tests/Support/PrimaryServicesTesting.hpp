#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The primary services of a test, built from the items after a binary path as a host's main() builds them.
	 * The arguments are started (the services' constructor does it); nothing else is: the settings stay in memory and
	 * no directory of the user is read or created.
	 * @note The constructor routes the Base log into the tracer and records the process identifiers; both are put back
	 * as they were, so a test sees the log where it saw it before.
	 */
	class PrimaryServicesHarness
	{
		public:

			/** @param items The command line after the binary path. */
			PrimaryServicesHarness (Identification identification, std::vector< std::string > items);

			PrimaryServicesHarness (const PrimaryServicesHarness &) = delete;
			PrimaryServicesHarness & operator= (const PrimaryServicesHarness &) = delete;

			[[nodiscard]]
			const Identification & identification () const noexcept { return m_identification; }

			[[nodiscard]]
			PrimaryServices & primaryServices () noexcept { return *m_services; }

			[[nodiscard]]
			Arguments & arguments () noexcept { return m_services->arguments(); }

			[[nodiscard]]
			Settings & settings () noexcept { return m_services->settings(); }

			[[nodiscard]]
			FileSystem & fileSystem () noexcept { return m_services->fileSystem(); }

		private:

			Argv m_argv;
			Identification m_identification;
			std::unique_ptr< PrimaryServices > m_services;
	};
}
