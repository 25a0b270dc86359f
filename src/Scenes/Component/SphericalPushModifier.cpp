#include "SphericalPushModifier.hpp"

#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	SphericalPushModifier::SphericalPushModifier (std::string name, AbstractEntity & parentEntity) noexcept
		: AbstractModifier{std::move(name), parentEntity}
	{
	}

	SphericalPushModifier::Vector3
	SphericalPushModifier::pushDirection (const Vector3 & worldPosition) const noexcept
	{
		/* Zero at the entity's own position: normalized() gives no direction there. */
		return (worldPosition - this->parentEntity().getWorldCoordinates().position()).normalized();
	}
}
