#pragma once

#include <array>
#include <cstdint>

#include "AbstractEntity.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/OrientedCuboid.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Graphics/Frustum.hpp"
#include "RenderStateSlotCount.hpp"
#include "ViewCulling.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief What the rendering thread reads of an entity, once per render-state slot: the world frame and the world
	 * box it is culled by, with whether that box is valid (judged once at publication, not at each population's test).
	 * @note The logics thread writes one slot (publish) while the rendering thread reads another (frame, isVisibleTo);
	 * the hand-off keeps the two apart, so no lock is taken. Every slot starts at the creation frame, so that an
	 * entity is never drawn at the origin before its first publication.
	 */
	class RenderStateSlots final
	{
		public:

			using Frame = Base::Math::CartesianFrame< float >;
			using Box = Base::Math::Space3D::AACuboid< float >;

			static constexpr uint32_t SlotCount{RenderStateSlotCount};

			/** @brief Every slot holds the creation frame and no box. */
			explicit RenderStateSlots (const Frame & creationFrame) noexcept
			{
				m_frames.fill(creationFrame);
				m_cullingBoxes.fill(CullingBox{Box::empty(), Box::empty().isValid()});
			}

			/** @brief Stores a slot's world frame and culling box (the empty box: culled as the frame's position). Logics thread. */
			void
			publish (uint32_t slot, const Frame & worldFrame, const Box & cullingBox) noexcept
			{
				m_frames[slot % SlotCount] = worldFrame;
				m_cullingBoxes[slot % SlotCount] = CullingBox{cullingBox, cullingBox.isValid()};
			}

			/** @brief The world frame of a slot. Rendering thread. */
			[[nodiscard]]
			const Frame & frame (uint32_t slot) const noexcept
			{
				return m_frames[slot % SlotCount];
			}

			/** @brief The culling box of a slot, the empty box when none was published. Rendering thread. */
			[[nodiscard]]
			const Box & cullingBox (uint32_t slot) const noexcept
			{
				return m_cullingBoxes[slot % SlotCount].box;
			}

			/** @brief Asks for the memory of a slot's frame and box ahead of their reading; a hint that reads nothing. Rendering thread. */
			void
			prefetch (uint32_t slot) const noexcept
			{
				const auto * frame = &m_frames[slot % SlotCount];
				const auto * box = &m_cullingBoxes[slot % SlotCount];

				__builtin_prefetch(frame);
				__builtin_prefetch(reinterpret_cast< const char * >(frame + 1) - 1);
				__builtin_prefetch(box);
				__builtin_prefetch(reinterpret_cast< const char * >(box + 1) - 1);
			}

			/** @brief The frustum's answer for a slot's box, or for the slot frame's position without one. Rendering thread. */
			[[nodiscard]]
			bool
			isVisibleTo (const Graphics::Frustum & frustum, uint32_t slot) const noexcept
			{
				const auto & entry = m_cullingBoxes[slot % SlotCount];

				return entry.valid ? frustum.isSeeing(entry.box) : frustum.isSeeing(this->frame(slot).position());
			}

			/** @brief isVisibleTo() through a view population's culling, the same answer (a culling that tests a frustum). Rendering thread. */
			[[nodiscard]]
			bool
			isVisibleTo (const ViewCulling & culling, uint32_t slot) const noexcept
			{
				const auto & entry = m_cullingBoxes[slot % SlotCount];

				return entry.valid ? culling.isSeeing(entry.box) : culling.isSeeing(this->frame(slot).position());
			}

			/**
			 * @brief Whether a slot's box (its frame's position without one) lies in a box: one wholly in a frustum
			 * answers for it. Rendering thread.
			 */
			[[nodiscard]]
			bool
			liesIn (const Box & container, uint32_t slot) const noexcept
			{
				const auto & [box, valid] = m_cullingBoxes[slot % SlotCount];

				return liesIn(container, box, valid, this->frame(slot).position());
			}

			/** @brief Whether a culling box lies in a container, or its position when the box is not valid. */
			[[nodiscard]]
			static bool
			liesIn (const Box & container, const Box & box, bool valid, const Base::Math::Vector< 3, float > & position) noexcept
			{
				const auto & low = valid ? box.minimum : position;
				const auto & high = valid ? box.maximum : position;

				return container.minimum[0] <= low[0] && high[0] <= container.maximum[0] && container.minimum[1] <= low[1] && high[1] <= container.maximum[1] && container.minimum[2] <= low[2] && high[2] <= container.maximum[2];
			}

			/** @brief The live test of an entity at a world frame (the thread that moves it): its culling box, or its position. */
			[[nodiscard]]
			static bool
			isVisibleAt (const Graphics::Frustum & frustum, const AbstractEntity & entity, const Frame & worldFrame) noexcept
			{
				const auto cullingBox = cullingBoxOf(entity, worldFrame);

				return ViewCulling::isValid(cullingBox) ? frustum.isSeeing(cullingBox) : frustum.isSeeing(worldFrame.position());
			}

			/**
			 * @brief The world box an entity is culled by at a world frame: what its components draw, else its collision
			 * model's box, else the empty box (the frame's position stands for it). The logics thread, at publication.
			 */
			[[nodiscard]]
			static Box
			cullingBoxOf (const AbstractEntity & entity, const Frame & worldFrame) noexcept
			{
				Base::Math::OrientedCuboid< float > placed;

				if ( placed.set(entity.renderBoundingBox(), worldFrame) )
				{
					return placed.getAxisAlignedBox();
				}

				if ( const auto * model = entity.collisionModel(); model != nullptr )
				{
					return model->getAABB(worldFrame);
				}

				return Box::empty();
			}

		private:

			/** @brief A slot's culling box and whether it is valid (Box::isValid()): an invalid one is culled as the frame's position. */
			struct CullingBox
			{
				Box box;
				bool valid;
			};

			std::array< Frame, SlotCount > m_frames;
			std::array< CullingBox, SlotCount > m_cullingBoxes;
	};
}
