#pragma once

#include <functional>
#include <stop_token>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Base/TaskGroup.hpp"

namespace Ovl
{
	class PrimaryServices;

	namespace Graphics
	{
		class Renderer;
	}
}

namespace Ovl::Resources
{
	class ContainerInterface;

	template< typename resource_t >
	class Container;

	/**
	 * @brief What resources and containers reach of the engine, in place of the resource manager itself: the primary
	 * services, the stores update, the container of any resource class and the resource jobs.
	 * @note Any thread may call every operation; the implementation's own rules say when its tables may change.
	 */
	class AbstractServiceProvider
	{
		public:

			AbstractServiceProvider (const AbstractServiceProvider & copy) = delete;
			AbstractServiceProvider (AbstractServiceProvider && other) = delete;
			AbstractServiceProvider & operator= (const AbstractServiceProvider & copy) = delete;
			AbstractServiceProvider & operator= (AbstractServiceProvider && other) = delete;

			/** @brief Stops the resource jobs and waits for them. */
			virtual ~AbstractServiceProvider ();

			/** @brief The primary services. */
			[[nodiscard]]
			virtual PrimaryServices & primaryServices () const noexcept { return m_primaryServices; }

			/**
			 * @brief The graphics renderer that GPU resources upload through (device, transfer manager, deferred destructor);
			 * null while no renderer is attached (window-less tools, tests of the resource system).
			 */
			[[nodiscard]]
			virtual Graphics::Renderer * graphicsRenderer () const noexcept { return nullptr; }

			/** @brief Merges the "Stores" member of a JSON object into the stores; true when a definition was added. */
			virtual bool update (const Json::Value & root) = 0;

			/**
			 * @brief Appends the keys of a "Stores" object (at that JSON Pointer) that no reader knows: a store name, a
			 * definition's own key, a key of a definition's direct data that none of the classes reading that store knows.
			 * Nothing here: only a provider that knows its stores' readers checks them. Any thread.
			 */
			virtual void appendUnknownStoreKeys (const Json::Value & /*stores*/, std::string_view /*path*/, std::vector< Base::FastJSON::UnknownMember > & /*found*/) const { }

			/** @brief The container of a resource class, or null (traced) when the class has none. */
			[[nodiscard]]
			virtual ContainerInterface * getContainerInternal (const std::type_index & type) = 0;

			/** @brief The const twin of getContainerInternal(). */
			[[nodiscard]]
			virtual const ContainerInterface * getContainerInternal (const std::type_index & type) const = 0;

			/** @brief The typed container of a resource class, or null when the class has none. */
			template< typename resource_t >
			[[nodiscard]]
			Container< resource_t > *
			container ()
			{
				return static_cast< Container< resource_t > * >(this->getContainerInternal(std::type_index{typeid(resource_t)}));
			}

			/**
			 * @brief Runs a job on the thread pool in the resource jobs' group.
			 * @return false when there is no pool or the group is stopping (the job is destroyed unrun).
			 */
			bool submitResourceJob (std::function< void (const std::stop_token &) > job);

			/** @brief Stops the resource jobs for good: queued ones are dropped, running ones awaited. Not from a pool worker. */
			void stopResourceJobs ();

		protected:

			explicit AbstractServiceProvider (PrimaryServices & primaryServices) noexcept : m_primaryServices{primaryServices} { }

		private:

			PrimaryServices & m_primaryServices;
			Base::TaskGroup m_resourceJobs;
	};
}
