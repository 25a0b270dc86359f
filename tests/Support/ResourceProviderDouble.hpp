#pragma once

#include <string>
#include <typeindex>
#include <vector>

#include "Identification.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Support/PrimaryServicesTesting.hpp"

namespace Ovl::Tests
{
	/** @brief The in-memory primary services of the provider below, built before it and destroyed after it. */
	struct ResourceProviderServices
	{
		PrimaryServicesHarness services{Identification{"OvalisResourceTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
	};

	/**
	 * @brief A service provider for resources built by hand in a test: in-memory primary services, no container, no
	 * renderer, no store update. Resources made with it load and hold their data like any other.
	 */
	class ResourceProviderDouble final : private ResourceProviderServices, public Resources::AbstractServiceProvider
	{
		public:

			ResourceProviderDouble () : AbstractServiceProvider{services.primaryServices()} { }

			bool update (const Json::Value & /*root*/) override { return false; }

			[[nodiscard]]
			Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) override { return nullptr; }

			[[nodiscard]]
			const Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) const override { return nullptr; }
	};
}
