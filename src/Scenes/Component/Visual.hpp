#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Abstract.hpp"
#include "Animations/SkeletalAnimator.hpp"
#include "Graphics/RenderableInstance/Lighting.hpp"

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Unique;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief Draws one renderable for its entity through one Unique instance, made at construction (lit when built with
	 * Lighting::Enabled). The instance takes its entity's world frame of the render-state slot at each draw, so the
	 * visual follows its entity without copying anything when it moves.
	 * A renderable with skeletal data gets a skeletal animator over its skeleton, its skin and its clips, which starts
	 * its start clip (the first one when none is named) in a loop when the renderable asks for auto-play; each logic
	 * cycle advances it and hands a changed pose to the instance (updateSkinningMatrices).
	 * @note Its bounds are the renderable's, in entity-local space. Without a renderable there is no instance (an error
	 * trace): the visual draws nothing and its entity holds no renderable through it. processLogics runs on the logics
	 * thread; the other members on any thread (the instance and the renderable never change after construction).
	 */
	class Visual final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Visual", Abstract);

			/** @brief A visual of a name on its entity, showing the renderable with that lighting mode. */
			Visual (std::string name, AbstractEntity & parentEntity, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, Graphics::RenderableInstance::Lighting lighting) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The Unique instance; empty when built without a renderable. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept override;

			/** @brief The renderable's box; the empty box without a renderable or while it loads. */
			[[nodiscard]] Base::Math::Space3D::AACuboid< float > renderBoundingBox () const noexcept override;

			/** @brief The renderable's sphere; radius 0 without a renderable or while it loads. */
			[[nodiscard]] Base::Math::Space3D::Sphere< float > renderBoundingSphere () const noexcept override;

			/** @brief The animator of a skinned renderable; null for a renderable without skeletal data. */
			[[nodiscard]] Animations::SkeletalAnimator * skeletalAnimator () const noexcept { return m_skeletalAnimator.get(); }

			/**
			 * @brief The cycle that first finds the renderable loaded tells the entity (ComponentContentModified), which
			 * takes its render box then: a mesh away from its entity's origin is culled and placed by that box, not by the
			 * origin. While a material of the renderable is animated, the instance's animation time becomes the entity's age
			 * in milliseconds; a skeletal animator advances one cycle and its pose goes to the instance when it changed
			 * or was not taken yet (the instance takes none before its skinning resources exist).
			 */
			void processLogics (Scene & scene) noexcept override;

			/** @brief Nothing to copy: the instance reads the entity's published frame at draw time. */
			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

			/**
			 * @brief True while the renderable has not loaded (its bounds and materials are not known yet), while one of
			 * its materials is animated and while a skeletal animator poses it; false without a renderable.
			 */
			[[nodiscard]] bool hasCycleWork () const noexcept override;

		private:

			/** @brief The animator's pose handed to the instance, one matrix per skin slot. */
			void handSkinningMatrices () noexcept;

			std::shared_ptr< Graphics::RenderableInstance::Unique > m_renderableInstance;
			std::unique_ptr< Animations::SkeletalAnimator > m_skeletalAnimator;
			/* Logics thread: the pose last taken by the instance, and the list handed over (its storage reused). */
			std::vector< Animations::SkeletalAnimator::Matrix4 > m_skinningMatrices;
			uint64_t m_handedPoseRevision{0};
			bool m_poseHanded{false};
			/* Logics thread: whether the entity was told of the renderable's bounds (it had them or was told at the end of the load). */
			bool m_boundsReported{false};
	};
}
