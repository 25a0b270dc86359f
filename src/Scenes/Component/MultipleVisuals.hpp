#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Abstract.hpp"
#include "Base/Thread.hpp"
#include "Graphics/RenderableInstance/Lighting.hpp"

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Multiple;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief Draws one renderable at each of a list of frames local to its entity, in one instanced draw through one
	 * Multiple instance made at construction from that list (lit when built with Lighting::Enabled). The number of
	 * frames is the instance count and stays as constructed.
	 * @note Its bounds enclose the renderable's box placed at every local frame. Without a renderable there is no
	 * instance (an error trace); an empty list gives a broken instance (the instance's own error). The instance's records
	 * hold world frames: the local frames placed in the entity's frame, rewritten when the entity moves. setLocalCoordinates
	 * writes the instance's records at once and processLogics publishes them for the next frames; both on the logics
	 * thread. The bound queries run on any thread (one lock guards the frames).
	 */
	class MultipleVisuals final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("MultipleVisuals", Abstract);

			using Frame = Base::Math::CartesianFrame< float >;

			/** @brief A visual of a name on its entity, showing the renderable once per local frame with that lighting mode. */
			MultipleVisuals (std::string name, AbstractEntity & parentEntity, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, std::span< const Frame > localFrames, Graphics::RenderableInstance::Lighting lighting) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The Multiple instance; empty when built without a renderable. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept override;

			/** @brief The number of local frames (the instance count), fixed at construction. */
			[[nodiscard]] size_t instanceCount () const noexcept { return m_instanceCount; }

			/** @brief A copy of the local frames. */
			[[nodiscard]] std::vector< Frame > localCoordinates () const;

			/**
			 * @brief Replaces the local frames and rewrites the instance's records; the bounds follow (ComponentContentModified).
			 * @return false (an error trace, nothing changed) for a list of another length than the instance count. Logics thread.
			 */
			bool setLocalCoordinates (std::span< const Frame > localFrames) noexcept;

			/** @brief The renderable's box placed at every local frame; the empty box without a renderable or a valid box. */
			[[nodiscard]] Base::Math::Space3D::AACuboid< float > renderBoundingBox () const noexcept override;

			/** @brief The sphere about the render box (centre of the box, half its diagonal); radius 0 without a box. */
			[[nodiscard]] Base::Math::Space3D::Sphere< float > renderBoundingSphere () const noexcept override;

			/** @brief Publishes the records written since the last cycle for the next frames. */
			void processLogics (Scene & scene) noexcept override;

			/** @brief Rewrites the instance's records at the local frames placed in the entity's new world frame. Logics thread. */
			void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

		private:

			/** @brief The local frames placed in the entity's world frame: what the instance's records hold (the frames' lock held). */
			[[nodiscard]] std::vector< Frame > placedFrames () const;

			/** @brief The box of the renderable placed at every frame (the frames' lock held). */
			[[nodiscard]] Base::Math::Space3D::AACuboid< float > placedBoundingBox () const noexcept;

			std::shared_ptr< Graphics::RenderableInstance::Multiple > m_renderableInstance;
			mutable Base::Mutex m_framesMutex;
			std::vector< Frame > m_localFrames;
			Frame m_entityFrame;
			size_t m_instanceCount{0};
			bool m_recordsPending{false};
	};
}
