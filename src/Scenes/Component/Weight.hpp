#pragma once

#include "Abstract.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The component that gives its entity a body without drawing anything: its physical properties (the
	 * component's own) and the bounds its entity's collision shape fits, a box and a sphere in entity-local metres.
	 * @note A new weight has no bounds (the empty box, a sphere of radius 0). Each accepted setter notifies
	 * ComponentContentModified, so that its entity recomputes its properties and its shape. Any thread; one lock
	 * guards the bounds.
	 */
	class Weight final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Weight", Abstract);

			/** @brief A weight of a name on its entity, made of the given properties. */
			Weight (std::string name, AbstractEntity & parentEntity, const Physics::BodyPhysicalProperties & properties = {}) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]] Base::Math::Space3D::AACuboid< float > localBoundingBox () const noexcept override;
			[[nodiscard]] Base::Math::Space3D::Sphere< float > localBoundingSphere () const noexcept override;

			/** @brief The sphere's radius becomes |radius| (its centre stays); a non-finite radius is refused with a trace. */
			void setRadius (float radius) noexcept;

			/** @brief The box becomes the cube of that edge about the origin; a non-finite size is refused with a trace. */
			void setBoxSize (float size) noexcept;

			/** @brief The box becomes the one of these sizes about the origin; a non-finite size is refused with a trace. */
			void setBoxSize (float xSize, float ySize, float zSize) noexcept;

			void processLogics (Scene & /*scene*/) noexcept override { }

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

		private:

			mutable Base::Mutex m_boundsMutex;
			Base::Math::Space3D::AACuboid< float > m_localBoundingBox{Base::Math::Space3D::AACuboid< float >::empty()};
			Base::Math::Space3D::Sphere< float > m_localBoundingSphere{};
	};
}
