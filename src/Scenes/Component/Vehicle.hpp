#pragma once

#include "Abstract.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that makes its entity a wheeled vehicle.
	 * @note Only its identity is built: the vehicle controller, its wheels and its input script are not.
	 */
	class Vehicle final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Vehicle", Abstract);

			Vehicle (std::string name, AbstractEntity & parentEntity) noexcept
				: Abstract{std::move(name), parentEntity}
			{
			}

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			void processLogics (Scene & /*scene*/) noexcept override { }

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }
	};
}
