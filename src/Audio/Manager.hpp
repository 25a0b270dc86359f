#pragma once

#include <atomic>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Tests
{
	struct AudioLayerAccess;
}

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

			/**
			 * @brief Whether an output device is selected: every audio object tests it before it touches OpenAL and
			 * stays a silent no-op without it. Any thread.
			 */
			[[nodiscard]]
			static bool isAudioSystemAvailable () noexcept { return s_audioSystemAvailable.load(std::memory_order_acquire); }

			/** @brief Whether playback is on (the source pool is built and not switched off). Any thread. */
			[[nodiscard]]
			static bool isAudioEnabled () noexcept { return s_audioEnabled.load(std::memory_order_acquire); }

		private:

			/** @brief Traces that the audio layer is not built and refuses the start. */
			bool onInitialize () override;

			bool onTerminate () override { return true; }

			/* Written by the service on the main thread (start-up, enableAudio, shutdown), read from every thread that
			 * drives audio objects. */
			static std::atomic< bool > s_audioSystemAvailable;
			static std::atomic< bool > s_audioEnabled;

			/* The audio tests open a device of their own and raise the flags around it. */
			friend struct Tests::AudioLayerAccess;
	};
}
