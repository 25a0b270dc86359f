#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Abstract.hpp"
#include "Base/Thread.hpp"
#include "Physics/ForceFieldInterface.hpp"

namespace Ovl::Scenes
{
	class InfluenceAreaInterface;
	class LocatableInterface;
	class SphericalInfluenceArea;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The base of the push modifiers: a component that pushes the bodies and particles around its entity with
	 * a force of its magnitude, scaled by the strength of its influence area (1 everywhere without one), along the
	 * direction its class gives (a unit vector); a disabled modifier pushes nothing, and it never pushes its own entity.
	 * @note It is a force field, so that particles take it as it is. A new modifier is enabled, of magnitude 1, without
	 * an influence area. The switch and the magnitude may be changed from any thread; the force queries and the area
	 * run on the logics thread, which moves the entities the area reads.
	 */
	class AbstractModifier : public Abstract, public Physics::ForceFieldInterface
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;

			OVL_DECLARE_CLASS_IDENTITY("AbstractModifier", Abstract);

			AbstractModifier (const AbstractModifier & copy) = delete;
			AbstractModifier (AbstractModifier && other) = delete;
			AbstractModifier & operator= (const AbstractModifier & copy) = delete;
			AbstractModifier & operator= (AbstractModifier && other) = delete;

			~AbstractModifier () override;

			/** @brief Whether the modifier pushes at all. */
			[[nodiscard]] bool isEnabled () const noexcept { return m_enabled.load(std::memory_order_acquire); }
			void enable (bool state) noexcept { m_enabled.store(state, std::memory_order_release); }

			[[nodiscard]] float magnitude () const noexcept { return m_magnitude.load(std::memory_order_acquire); }

			/** @brief Stores the magnitude as its class keeps it; NaN or infinity is refused with a trace and the previous one kept. */
			void setMagnitude (float magnitude) noexcept;

			/** @brief The zone the modifier acts in; empty (acting everywhere at full strength) unless one was made. */
			[[nodiscard]]
			std::shared_ptr< InfluenceAreaInterface > influenceArea () const noexcept;

			/**
			 * @brief Makes a spherical zone on the modifier's entity from two radii in either order (the zone's own
			 * refusals apply) and keeps it as the modifier's influence area, in place of any previous one.
			 * @return The zone, to tune its radii later.
			 */
			std::shared_ptr< SphericalInfluenceArea > createSphericalInfluenceArea (float radiusA, float radiusB) noexcept;

			/**
			 * @brief The force in newtons the modifier applies to an object at its world position: zero when disabled,
			 * outside the area, without a direction there, or when the object is the modifier's own entity.
			 */
			[[nodiscard]]
			Vector3 getForceAppliedTo (const LocatableInterface & object) const noexcept;

			/** @brief The force in newtons on a sphere of the radius centred on a world frame (a particle); the same rules. */
			[[nodiscard]]
			Vector3 getForceAppliedTo (const Frame & worldFrame, float radius) const noexcept override;

			void processLogics (Scene & /*scene*/) noexcept override { }

		protected:

			/** @brief A modifier of a name on its entity. */
			AbstractModifier (std::string name, AbstractEntity & parentEntity) noexcept;

			/** @brief What setMagnitude() stores of a finite magnitude: the value as given. */
			[[nodiscard]]
			virtual float keptMagnitude (float magnitude) const noexcept { return magnitude; }

			/** @brief The unit direction of the push at a world position; zero where the push has no direction. */
			[[nodiscard]]
			virtual Vector3 pushDirection (const Vector3 & worldPosition) const noexcept = 0;

		private:

			/** @brief magnitude × strength × direction at a world position, for a strength the caller read from the area. */
			[[nodiscard]]
			Vector3 force (const Vector3 & worldPosition, float strength) const noexcept;

			std::atomic_bool m_enabled{true};
			std::atomic< float > m_magnitude{1.0F};
			mutable Base::Mutex m_areaMutex;
			std::shared_ptr< InfluenceAreaInterface > m_influenceArea;
	};
}
