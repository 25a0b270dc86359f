#pragma once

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

			/** @brief The class identifier, also the service name and trace tag. */
			static constexpr auto ClassId{"AudioManagerService"};

			/** @brief The class identifier as a number (FNV-1a of ClassId). */
			static constexpr uint64_t ClassUID{getClassUID(ClassId)};

			Manager () noexcept : ServiceInterface{ClassId} { }

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			~Manager () override = default;

			[[nodiscard]]
			uint64_t classUID () const noexcept override { return ClassUID; }

			[[nodiscard]]
			bool is (uint64_t classUID) const noexcept override { return classUID == ClassUID; }

			/** @brief Whether the audio layer is up (device, context and sources): never, until it is built. Any thread. */
			[[nodiscard]]
			static bool isAudioSystemAvailable () noexcept { return false; }

		private:

			/** @brief Traces that the audio layer is not built and refuses the start. */
			bool onInitialize () override;

			bool onTerminate () override { return true; }
	};
}
