#pragma once

#include <cstdint>

namespace Ovl::Resources
{
	/** @brief The reserved name of the built-in resource every container answers for an unknown name. */
	static constexpr auto Default{"Default"};

	/** @brief The load state of a resource. Unloaded until a load starts; Loaded and Failed are final. */
	enum class Status : uint8_t
	{
		/** @brief Created, nothing started. */
		Unloaded = 0,
		/** @brief A load overload reads its data and declares the resources it needs. */
		Enqueuing = 1,
		/** @brief A code-built resource is being declared. */
		ManualEnqueuing = 2,
		/** @brief Declarations closed: waiting for the dependencies, then the completion step. */
		Loading = 3,
		/** @brief Complete. */
		Loaded = 4,
		/** @brief Failed; the resource is never loaded again. */
		Failed = 5
	};

	/** @brief The word printed for a status ("Unloaded" ... "Failed"); "Unloaded" for any other value. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (Status status) noexcept
	{
		switch ( status )
		{
			case Status::Enqueuing :
				return "Enqueuing";

			case Status::ManualEnqueuing :
				return "ManualEnqueuing";

			case Status::Loading :
				return "Loading";

			case Status::Loaded :
				return "Loaded";

			case Status::Failed :
				return "Failed";

			case Status::Unloaded :
			default :
				return "Unloaded";
		}
	}

	/** @brief Where a resource definition takes its data from. */
	enum class SourceType : uint8_t
	{
		/** @brief A definition that failed to parse. */
		Undefined = 0,
		/** @brief A file beneath a "data-stores" directory of the data directories. */
		LocalData = 1,
		/** @brief A URL downloaded first. */
		ExternalData = 2,
		/** @brief Inline JSON handed to the resource's load. */
		DirectData = 3
	};

	/** @brief The "Source" words of a definition. */
	static constexpr auto LocalDataString{"LocalData"};
	static constexpr auto ExternalDataString{"ExternalData"};
	static constexpr auto DirectDataString{"DirectData"};

	/** @brief The name of the directory, inside each data directory, that holds the stores. */
	static constexpr auto DataStoresDirectoryName{"data-stores"};
}
