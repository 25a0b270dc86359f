#pragma once

#include <memory>
#include <string>
#include <typeindex>

#include "Identification.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Support/PrimaryServicesTesting.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A service provider for resources built by hand in a test: in-memory primary services, no container, no
	 * renderer, no store update. Resources made with it load and hold their data like any other.
	 */
	class ResourceProviderDouble final : public Resources::AbstractServiceProvider
	{
		public:

			ResourceProviderDouble () : ResourceProviderDouble{std::make_unique< PrimaryServicesHarness >(Identification{"OvalisResourceTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{})} { }

			bool update (const Json::Value & /*root*/) override { return false; }

			[[nodiscard]]
			Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) override { return nullptr; }

			[[nodiscard]]
			const Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) const override { return nullptr; }

		private:

			explicit ResourceProviderDouble (std::unique_ptr< PrimaryServicesHarness > services)
				: AbstractServiceProvider{services->primaryServices()}, m_services{std::move(services)}
			{

			}

			std::unique_ptr< PrimaryServicesHarness > m_services;
	};
}
