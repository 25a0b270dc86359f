#pragma once

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief The engine's audio service. The audio layer (the OpenAL device, its context and the source pool) is not
	 * built yet: the service never starts, so it is never usable and every scene runs without sound.
	 * @note Scenes and components reach it by reference and ask usable() before they act. Main thread for the start and
	 * the stop; usable() from any thread.
	 */
	class Manager final : public ServiceInterface, public Base::ObservableTrait
	{
		public:

			/* The class identifier is also the service name and the trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("AudioManagerService");

			Manager () noexcept : ServiceInterface{ClassId} { }

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			~Manager () override = default;

			/** @brief Whether the audio layer is up (device, context and sources): never, until it is built. Any thread. */
			[[nodiscard]]
			static bool isAudioSystemAvailable () noexcept { return false; }

		private:

			/** @brief Traces that the audio layer is not built and refuses the start. */
			bool onInitialize () override;

			bool onTerminate () override { return true; }
	};
}
