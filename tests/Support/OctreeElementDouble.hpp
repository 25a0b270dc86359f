#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Scenes/OctreeSector.hpp"

namespace Ovl::Tests
{
	/** @brief A collision model reduced to what the physics octree reads: its type and its box, moved by the frame's position. */
	struct OctreeCollisionModelDouble
	{
		int type{2};
		Base::Math::Space3D::AACuboid< float > localBox{};

		[[nodiscard]]
		int modelType () const noexcept { return type; }

		[[nodiscard]]
		Base::Math::Space3D::AACuboid< float >
		getAABB (const Base::Math::CartesianFrame< float > & frame) const noexcept
		{
			return {localBox.maximum + frame.position(), localBox.minimum + frame.position()};
		}
	};

	/**
	 * @brief An element of both octrees: a name, a world position, a world render box (the empty box when none) and an
	 * optional collision model. Set the state, then re-home it in the trees as a scene would.
	 */
	class OctreeElementDouble final
	{
		public:

			using Box = Base::Math::Space3D::AACuboid< float >;
			using Point = Base::Math::Vector< 3, float >;

			/** @brief The reset box of an entity without anything to draw. */
			static constexpr Box EmptyBox{{-std::numeric_limits< float >::max(), -std::numeric_limits< float >::max(), -std::numeric_limits< float >::max()}, {std::numeric_limits< float >::max(), std::numeric_limits< float >::max(), std::numeric_limits< float >::max()}};

			explicit OctreeElementDouble (std::string name, const Point & position = {0, 0, 0}, const Box & worldBox = EmptyBox)
				: m_name{std::move(name)}, m_position{position}, m_worldBox{worldBox}
			{
			}

			[[nodiscard]]
			static
			std::shared_ptr< OctreeElementDouble >
			withBox (std::string name, const Box & worldBox)
			{
				return std::make_shared< OctreeElementDouble >(std::move(name), (worldBox.maximum + worldBox.minimum) * 0.5F, worldBox);
			}

			[[nodiscard]]
			static
			std::shared_ptr< OctreeElementDouble >
			atPoint (std::string name, const Point & position)
			{
				return std::make_shared< OctreeElementDouble >(std::move(name), position);
			}

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept { return Base::Math::CartesianFrame< float >{m_position}; }

			[[nodiscard]]
			Box getWorldRenderBoundingBox () const noexcept { return m_worldBox; }

			[[nodiscard]]
			bool hasCollisionModel () const noexcept { return m_collisionModel.has_value(); }

			[[nodiscard]]
			const OctreeCollisionModelDouble * collisionModel () const noexcept { return m_collisionModel ? &*m_collisionModel : nullptr; }

			[[nodiscard]]
			Scenes::OctreeLinks< OctreeElementDouble > & octreeLinks () noexcept { return m_octreeLinks; }

			[[nodiscard]]
			const Scenes::OctreeLinks< OctreeElementDouble > & octreeLinks () const noexcept { return m_octreeLinks; }

			void setPosition (const Point & position) noexcept { m_position = position; }

			void setWorldRenderBoundingBox (const Box & box) noexcept { m_worldBox = box; }

			/** @brief Moves the position and the world render box together. */
			void
			moveTo (const Box & worldBox) noexcept
			{
				m_worldBox = worldBox;
				m_position = (worldBox.maximum + worldBox.minimum) * 0.5F;
			}

			void setCollisionModel (std::optional< OctreeCollisionModelDouble > model) noexcept { m_collisionModel = model; }

		private:

			std::string m_name;
			Point m_position;
			Box m_worldBox;
			std::optional< OctreeCollisionModelDouble > m_collisionModel;
			Scenes::OctreeLinks< OctreeElementDouble > m_octreeLinks;
	};

	using RenderingOctree = Scenes::OctreeSector< OctreeElementDouble, false >;
	using PhysicsOctree = Scenes::OctreeSector< OctreeElementDouble, true >;
}
