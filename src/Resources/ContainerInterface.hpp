#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/NameableTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "Types.hpp"

namespace Ovl::Resources
{
	class ResourceTrait;

	/**
	 * @brief The face of a resource container that does not depend on its resource class: what the resource manager
	 * and the console use. Each operation takes the container's own lock; any thread may call them.
	 */
	class ContainerInterface : public Base::NameableTrait, public Base::ObservableTrait
	{
		public:

			ContainerInterface (const ContainerInterface & copy) = delete;
			ContainerInterface (ContainerInterface && other) = delete;
			ContainerInterface & operator= (const ContainerInterface & copy) = delete;
			ContainerInterface & operator= (ContainerInterface && other) = delete;

			~ContainerInterface () override = default;

			/** @brief The number of live resources. */
			[[nodiscard]]
			virtual size_t resourceCount () const = 0;

			/** @brief The names the store defines (empty without a store). */
			[[nodiscard]]
			virtual std::vector< std::string > availableResourceNames () const = 0;

			/** @brief The resource class identifier ("ImageResource"), also the container's trace tag. */
			[[nodiscard]]
			virtual const char * resourceClassId () const noexcept = 0;

			/** @brief Verbose messages on or off. */
			virtual void setVerbosity (bool state) noexcept = 0;

			/** @brief Starts the asynchronous load of a live or store-defined resource; false for an unknown name. */
			virtual bool requestResource (const std::string & name) = 0;

			/** @brief The status of a live resource, Unloaded for a name only the store defines, nothing otherwise. */
			[[nodiscard]]
			virtual std::optional< Status > resourceStatus (const std::string & name) const = 0;

			/** @brief The live resource, or null; never loads. */
			[[nodiscard]]
			virtual std::shared_ptr< ResourceTrait > findResource (const std::string & name) const = 0;

			/** @brief Start of the container's life. */
			virtual bool initialize () = 0;

			/** @brief Fails the downloads still pending and drops every resource. */
			virtual bool terminate () = 0;

			/** @brief Stops the loading tasks for good and waits for the running ones. Not from a pool worker. */
			virtual void stopBackgroundWork () = 0;

			/** @brief Asks the loading tasks to stop, without waiting. */
			virtual void requestBackgroundWorkStop () = 0;

			/** @brief The bytes held by the Loaded resources. */
			[[nodiscard]]
			virtual size_t memoryOccupied () const = 0;

			/** @brief The bytes held by the Loaded resources that only the container holds. */
			[[nodiscard]]
			virtual size_t unusedMemoryOccupied () const = 0;

			/** @brief Drops the resources only the container holds; answers how many. */
			virtual size_t unloadUnusedResources () = 0;

			/**
			 * @brief Releases the CPU copies idle for at least the delay that no lease holds; answers how many.
			 * @param reloadableOnly Only the copies whose class can reload them.
			 */
			virtual size_t releaseIdleLocalData (std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay, bool reloadableOnly) = 0;

			/** @brief 0 plain data, 1 textures, geometries, musics, 2 materials, 3 renderables: the unloading order. */
			[[nodiscard]]
			virtual uint8_t complexity () const noexcept = 0;

		protected:

			explicit ContainerInterface (std::string name) noexcept : NameableTrait{std::move(name)} { }
	};
}
