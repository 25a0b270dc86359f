#pragma once

/* The records the scene hands out and keeps (Scene.hpp names them as Scene::NodeStatistics and so on), and those of its
 * rendering octree walks. */

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Math/Space3D/Shapes.hpp"
#include "SceneDeclarations.hpp"

namespace Ovl::Scenes
{
	/** @brief The node count and the deepest level (Node::getDepth()) of the tree. */
	struct SceneNodeStatistics
	{
		size_t count{0};
		size_t depth{0};
	};

	/** @brief A highlighted entity as a slot holds it: a weak reference and its world render box at publication. */
	struct ScenePublishedHighlight
	{
		std::weak_ptr< AbstractEntity > entity;
		Base::Math::Space3D::AACuboid< float > worldBoundingBox;
	};

	/** @brief What the lists held, per level of detail (rows 0 to 7; a level of 7 or more counts in row 7). */
	struct SceneRenderListStatistics
	{
		std::array< uint64_t, 8 > batchCount{};
		/** @brief The sum of the items' instanceCount(). */
		std::array< uint64_t, 8 > instanceCount{};
		/** @brief The sum of instanceCount() × (the index count of the item's sub-geometry ÷ 3). */
		std::array< uint64_t, 8 > triangleCount{};
		/** @brief The shadow-map passes counted (shadow statistics only). */
		uint64_t passCount{0};

		[[nodiscard]] bool operator== (const SceneRenderListStatistics & other) const noexcept = default;
	};

	/** @brief The nine lists, to name one in renderList(). */
	enum class SceneRenderListKind : uint8_t
	{
		Opaque,
		Translucent,
		OpaqueLighted,
		TranslucentLighted,
		ShadowCasting,
		TranslucentGB,
		TranslucentGBLighted,
		TLAS,
		TLASLighted
	};

	/** @brief The hand-off's measures since the last reset; a copy. */
	struct SceneStateSyncStatistics
	{
		/** @brief The frames ended. */
		uint64_t framesMeasured{0};
		/** @brief The frames whose read slot the logics thread wrote while they were drawn; 0 while the hand-off holds. */
		uint64_t latchedStateOverwritten{0};
		/** @brief The publications made between the start and the end of each frame, summed over the frames. */
		uint64_t publicationsInsideFrames{0};
		uint64_t maxPublicationsInsideFrame{0};
		/** @brief The durations from the start of each frame (its latch) to its end, in milliseconds. */
		double latchToEndTotalMs{0.0};
		double latchToEndMaxMs{0.0};

		[[nodiscard]] bool operator== (const SceneStateSyncStatistics & other) const noexcept = default;
	};

	/** @brief A contact the collision pass hands to the entity's movable trait: the entity and the impulse. */
	struct ScenePhysicsImpact
	{
		std::shared_ptr< AbstractEntity > entity;
		float impulse{0.0F};
	};

	/** @brief The test a walk applies to a sector's box: seen by a frustum (or a caster volume) when one is given, else met by the sphere. */
	struct SceneSectorTest
	{
		const Graphics::Frustum * frustum{nullptr};
		Base::Math::Space3D::Sphere< float > sphere{};

		[[nodiscard]]
		bool operator() (const Base::Math::Space3D::AACuboid< float > & box) const noexcept;

		/** @brief Whether the box lies wholly in the frustum (never for the sphere test). */
		[[nodiscard]]
		bool containsWhole (const Base::Math::Space3D::AACuboid< float > & box) const noexcept;
	};

	/** @brief An entity of one walk, with the sector it was found in when that sector is wholly seen. */
	struct SceneCollectedEntity
	{
		/** @brief No wholly seen sector. */
		static constexpr uint32_t NoWholeSector{UINT32_MAX};

		AbstractEntity * entity;
		/** @brief The index of the sector's box among the walk's wholly seen ones, or NoWholeSector. */
		uint32_t wholeSector{NoWholeSector};
	};

	/** @brief The entities of one walk, held alive by the octree, or by m_entitiesLeftDuringVisit once it drops them. */
	using SceneEntityList = std::vector< SceneCollectedEntity >;
}
