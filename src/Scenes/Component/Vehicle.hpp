#pragma once

#include <cstdint>
#include <vector>

#include "Abstract.hpp"
#include "Physics/VehicleController.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that makes its entity a wheeled vehicle: it holds the entity's vehicle controller and,
	 * optionally, an input script that drives it cycle by cycle.
	 * @note The collision pass reads and writes the controller's wheels. Logics thread.
	 */
	class Vehicle final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Vehicle", Abstract);

			/** @brief The driver's inputs from a scene cycle on (counted as the scene's processed cycles). */
			struct ScriptEntry
			{
				uint64_t cycle{0};
				float throttle{0.0F};
				float steering{0.0F};
				float brake{0.0F};
				float handBrake{0.0F};
			};

			Vehicle (std::string name, AbstractEntity & parentEntity) noexcept
				: Abstract{std::move(name), parentEntity}
			{
			}

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]] Physics::VehicleController & controller () noexcept { return m_controller; }
			[[nodiscard]] const Physics::VehicleController & controller () const noexcept { return m_controller; }

			/**
			 * @brief Replaces the input script (an empty one removes it); entries of one cycle keep their order, the last
			 * one counts.
			 * @return bool False, with the script unchanged, when an entry holds a non-finite input.
			 */
			bool setInputScript (std::vector< ScriptEntry > script) noexcept;

			[[nodiscard]] const std::vector< ScriptEntry > & inputScript () const noexcept { return m_script; }

			/** @brief With a script, gives the controller the inputs of the last entry not after the scene's cycle. */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			Physics::VehicleController m_controller;
			std::vector< ScriptEntry > m_script;
	};
}
