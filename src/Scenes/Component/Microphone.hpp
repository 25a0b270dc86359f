#pragma once

#include <mutex>
#include <string>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A microphone: the scene's ear, an audio source of its audio-video console. The output linked to it (the
	 * audio listener of a speaker) receives its frame and the entity's world velocity at once and again whenever the
	 * entity moves.
	 * @note Any thread may read the frame (guarded); move() runs on the logics thread and pushes without the lock.
	 */
	class Microphone final : public Abstract, public AVConsole::AbstractVirtualDevice
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Microphone", Abstract);

			/** @brief A microphone of a name on its entity, where the entity stands. */
			Microphone (const std::string & name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override;

			/** @brief A microphone is a source only: nothing moves it through the console. */
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override { }

			/** @brief Pushes the frame into the new output. */
			void onOutputDeviceConnected (EngineContext & context, AbstractVirtualDevice & outputDevice) noexcept override;

			/** @brief A microphone has no logic of its own. */
			void processLogics (Scene & /*scene*/) noexcept override { }

			/** @brief Follows the entity and pushes the new frame into the outputs. */
			void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

		private:

			/** @brief The entity's world velocity (its motion's, with its parents'); zero for an entity without motion. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > worldVelocity () const noexcept;

			mutable std::mutex m_frameAccess;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
	};
}
