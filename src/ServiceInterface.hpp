#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Base/NameableTrait.hpp"

namespace Ovl
{
	/**
	 * @brief The start and stop contract of every engine service.
	 * @note The name is the class identifier, also the service's trace tag and console
	 * name. Owners start services in a fixed order, keep the started ones in a list and
	 * stop them in reverse. Start and stop happen on the owning (main) thread; usable()
	 * may be read from any thread.
	 */
	class ServiceInterface : public Base::NameableTrait
	{
		public:

			ServiceInterface (const ServiceInterface & copy) = delete;
			ServiceInterface (ServiceInterface && other) = delete;
			ServiceInterface & operator= (const ServiceInterface & copy) = delete;
			ServiceInterface & operator= (ServiceInterface && other) = delete;

			~ServiceInterface () override = default;

			/**
			 * @brief Starts the service once.
			 * @return false when the service is already usable (traced) or when onInitialize() fails.
			 */
			bool initialize ();

			/**
			 * @brief Starts the service and, on success, appends it to the owner's list of started services.
			 * @return The result of initialize(); a failed start leaves the list unchanged.
			 */
			bool initialize (std::vector< ServiceInterface * > & startedServices);

			/**
			 * @brief Stops the service: clears the usable flag, then runs onTerminate().
			 * @return The result of onTerminate(); the service is not usable afterwards either way.
			 */
			bool terminate ();

			/** @brief Returns whether the service started and has not been stopped since. Any thread. */
			[[nodiscard]]
			bool usable () const noexcept { return m_usable.load(std::memory_order_acquire); }

			/**
			 * @brief The setting that kept the service down at its last start ("Core/Reelwright/EnableVideo"), empty when
			 * it started or failed: a service off by its settings has not failed. Main thread.
			 */
			[[nodiscard]]
			const std::string & disabledBySetting () const noexcept { return m_disabledBySetting; }

		protected:

			explicit ServiceInterface (std::string serviceClassID) noexcept : NameableTrait{std::move(serviceClassID)} { }

			/** @brief Called by onInitialize() when it stays down because a setting turns the service off; returns false. */
			bool
			disabledBy (std::string settingKey)
			{
				m_disabledBySetting = std::move(settingKey);

				return false;
			}

		private:

			/** @brief The concrete start work; true means the service is usable. */
			virtual bool onInitialize () = 0;

			/** @brief The concrete stop work; true means a clean stop. */
			virtual bool onTerminate () = 0;

			std::atomic_bool m_usable{false};
			std::string m_disabledBySetting;
	};

	/**
	 * @brief Says why an optional sub-service did not start: Info "<name> service disabled (<setting> = false)." when its
	 * settings keep it off, else Warning "<name> service failed or disabled at startup!". Main thread.
	 */
	void traceOptionalServiceDown (const char * tag, const ServiceInterface & service);

}
