/* Re-homing moved entities in a scene octree against Bullet's dynamic bounding-volume tree (btDbvt::update) on
 * the same boxes: 10^5 boxes in a cube of half size 1000, 10^4 of them moved per iteration. The moves are one
 * logic cycle's walk (up to 1.5 per axis) or a teleport to anywhere in the cube. The octrees use the scene's default
 * options (rendering: limit 256, no reserve; physics: limit 32, three levels reserved). The scene cases move static
 * entities with box collision models and re-home them through the scene (its locks, the frame change and the
 * entity's collision box included). */

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/OctreeSector.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneOctreeOptions.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/OctreeElementDouble.hpp"
#include "Support/SceneTesting.hpp"

namespace
{
	using Ovl::Tests::OctreeElementDouble;
	using Box = OctreeElementDouble::Box;
	using Point = OctreeElementDouble::Point;

	constexpr size_t EntityCount{100000};
	constexpr size_t MovedCount{10000};
	// The rounds are replayed in a cycle, so iteration 17 applies round 0 again. Boxes are not
	// reset in between: a second pass of walks carries on from where the first one left them.
	constexpr size_t RoundCount{16};
	constexpr float Boundary{1000.0F};

	// One displacement record for both workloads. It does not say whether its shift is relative or
	// absolute, so it must reach movedBox with the teleport flag of the list it came from.
	struct Move
	{
		size_t index;
		Point shift;
	};

	/* The starting boxes and RoundCount rounds of moves, the same for every contender. */
	struct Workload
	{
		std::vector< Box > boxes;
		std::vector< std::vector< Move > > walks;
		std::vector< std::vector< Move > > teleports;
	};

	const Workload &
	workload ()
	{
		// Built once, at the first call. Each contender calls workload() before its timed loop, so
		// the generation is not measured. The data stays const and shared, so a contender that
		// moves boxes works on its own copy or on its entities.
		static const Workload data = [] {
			Workload result;
			// The fixed seed makes runs of one build repeatable. All draws come from this single
			// engine, so adding or removing one changes everything generated after it.
			std::mt19937 engine{2026U};
			// Centres reach 980 at most and half sizes 2.5, so starting and teleported boxes end
			// by 982.5, inside the world's 1000.
			std::uniform_real_distribution< float > coordinate{-Boundary * 0.98F, Boundary * 0.98F};
			std::uniform_real_distribution< float > half{0.25F, 2.5F};
			std::uniform_real_distribution< float > step{-1.5F, 1.5F};

			for ( size_t index = 0; index < EntityCount; ++index )
			{
				// Braces evaluate the three draws from left to right, which keeps the sequence
				// defined; as function arguments their order would be unspecified.
				const Point centre{coordinate(engine), coordinate(engine), coordinate(engine)};
				const Point size{half(engine), half(engine), half(engine)};
				// A box lists its maximum corner first, then its minimum.
				result.boxes.push_back({centre + size, centre + size * -1.0F});
			}

			std::vector< size_t > order(EntityCount);

			for ( size_t index = 0; index < EntityCount; ++index )
			{
				order[index] = index;
			}

			for ( size_t round = 0; round < RoundCount; ++round )
			{
				// Taking the first MovedCount entries of a shuffled permutation gives distinct
				// indices, so no entity moves twice in a round. The walk and the teleport of a
				// round pick the same entities in the same order.
				std::shuffle(order.begin(), order.end(), engine);
				auto & walk = result.walks.emplace_back();
				auto & teleport = result.teleports.emplace_back();

				for ( size_t move = 0; move < MovedCount; ++move )
				{
					walk.push_back({order[move], {step(engine), step(engine), step(engine)}});
					/* Stored as an absolute centre: applied as "move the box there". */
					teleport.push_back({order[move], {coordinate(engine), coordinate(engine), coordinate(engine)}});
				}
			}

			return result;
		}();

		return data;
	}

	/* The new box of a move: shifted (bounced back inside the cube) or centred on the teleport's point. */
	Box
	movedBox (const Box & box, const Move & move, bool teleport)
	{
		Point centre = (box.maximum + box.minimum) * 0.5F;
		const Point half = (box.maximum - box.minimum) * 0.5F;

		if ( teleport )
		{
			centre = move.shift;
		}
		else
		{
			centre += move.shift;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// The limit applies to the centre, so that the face stops at 990. With a half size
				// of 2 it is 988: a centre at 987.5 stepping by 1.5 would reach 989 and is clamped
				// to 988.
				const float limit = Boundary * 0.99F - half[axis];
				centre[axis] = std::clamp(centre[axis], -limit, limit);
			}
		}

		return {centre + half, centre - half};
	}

	// Fills an octree outside the timing, then replays the rounds on it. The template flag picks
	// the octree variant at compile time, while eraseThenInsert compares reinsert() with a
	// separate erase and insert of the same moves.
	template< bool enable_volume >
	void
	oursReinsert (benchmark::State & state, size_t elementLimit, size_t reserveDepth, bool teleport, bool eraseThenInsert)
	{
		using Octree = Ovl::Scenes::OctreeSector< OctreeElementDouble, enable_volume >;

		const auto & data = workload();
		const Box world{{Boundary, Boundary, Boundary}, {-Boundary, -Boundary, -Boundary}};
		const auto root = std::make_shared< Octree >(world, elementLimit);
		root->reserve(reserveDepth);

		std::vector< std::shared_ptr< OctreeElementDouble > > entities;
		entities.reserve(EntityCount);

		for ( size_t index = 0; index < EntityCount; ++index )
		{
			const auto & box = data.boxes[index];
			auto entity = OctreeElementDouble::withBox("e" + std::to_string(index), box);

			if constexpr ( enable_volume )
			{
				/* A box model of the same world box at the entity's position. */
				const Point centre = entity->getWorldCoordinates().position();
				// The model's box is relative to the entity's position: for a position of 10 and a
				// world box from 8 to 12, it runs from -2 to 2.
				entity->setCollisionModel(Ovl::Tests::OctreeCollisionModelDouble{2, {box.maximum - centre, box.minimum - centre}});
			}

			// The insertion has to precede the push_back, which moves the pointer and leaves it
			// null.
			root->insert(entity);
			entities.push_back(std::move(entity));
		}

		size_t round = 0;
		size_t stored = 0;

		for ( auto _ : state )
		{
			const auto & moves = teleport ? data.teleports[round] : data.walks[round];
			round = (round + 1) % RoundCount;

			for ( const auto & move : moves )
			{
				auto & entity = *entities[move.index];
				// The entity itself holds the current box, so walks accumulate from it. It is
				// moved before the octree is told, on both paths: erase() too runs when the entity
				// already has its new box.
				entity.moveTo(movedBox(entity.getWorldRenderBoundingBox(), move, teleport));

				if ( eraseThenInsert )
				{
					root->erase(entities[move.index], false);
					stored += root->insert(entities[move.index]) ? 1 : 0;
				}
				else
				{
					stored += root->reinsert(entities[move.index]) ? 1 : 0;
				}
			}
		}

		// The count of successful insertions is not reported; it only keeps their results in use.
		benchmark::DoNotOptimize(stored);
		// An item is one move, so an iteration of 5000 µs means 0.5 µs per move.
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * MovedCount));
		state.counters["sectors"] = static_cast< double >(root->getSectorCount());
		state.counters["depth"] = static_cast< double >(root->getDepth());
	}

	/* The same workload on a scene's physics octree: each moved static entity is placed anew and re-homed. */
	void
	sceneRehome (benchmark::State & state, bool teleport)
	{
		const auto & data = workload();
		Ovl::Scenes::Scene scene{Ovl::Tests::makeScene("Bench", Boundary)};
		std::vector< std::shared_ptr< Ovl::Scenes::StaticEntity > > entities;
		// This copy is the reference for the next move, as the entities' boxes are not read back.
		// It must change together with the entity's position.
		std::vector< Box > boxes = data.boxes;
		entities.reserve(EntityCount);

		for ( size_t index = 0; index < EntityCount; ++index )
		{
			const auto & box = boxes[index];
			const Point centre = (box.maximum + box.minimum) * 0.5F;
			auto entity = scene.createStaticEntity("e" + std::to_string(index), Ovl::Base::Math::CartesianFrame< float >{centre});
			// The extents are relative to the entity's centre, so a later move only has to set the
			// position and the model stays as it is.
			entity->setCollisionModel(std::make_unique< Ovl::Physics::BoxCollisionModel >(Box{box.maximum - centre, box.minimum - centre}, true));
			scene.rehomeEntity(entity);
			entities.push_back(std::move(entity));
		}

		size_t round = 0;

		for ( auto _ : state )
		{
			const auto & moves = teleport ? data.teleports[round] : data.walks[round];
			round = (round + 1) % RoundCount;

			for ( const auto & move : moves )
			{
				auto & box = boxes[move.index];
				box = movedBox(box, move, teleport);
				entities[move.index]->setPosition((box.maximum + box.minimum) * 0.5F, Ovl::Base::Math::TransformSpace::World);
				scene.rehomeEntity(entities[move.index]);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * MovedCount));
		state.counters["sectors"] = static_cast< double >(scene.physicsOctree()->getSectorCount());
	}

	btDbvtVolume
	toBullet (const Box & box)
	{
		// Bullet takes the minimum corner first, the reverse of the order in Box.
		return btDbvtVolume::FromMM(btVector3{box.minimum[0], box.minimum[1], box.minimum[2]}, btVector3{box.maximum[0], box.maximum[1], box.maximum[2]});
	}

	void
	bulletUpdate (benchmark::State & state, bool teleport)
	{
		const auto & data = workload();
		btDbvt tree;
		// A leaf is found by its entity's index. btDbvt::update keeps the leaf's node and only
		// relinks it, so these pointers stay valid throughout the loop.
		std::vector< btDbvtNode * > leaves;
		std::vector< Box > boxes = data.boxes;
		leaves.reserve(EntityCount);

		for ( size_t index = 0; index < EntityCount; ++index )
		{
			leaves.push_back(tree.insert(toBullet(boxes[index]), nullptr));
		}

		size_t round = 0;

		for ( auto _ : state )
		{
			const auto & moves = teleport ? data.teleports[round] : data.walks[round];
			round = (round + 1) % RoundCount;

			for ( const auto & move : moves )
			{
				auto & box = boxes[move.index];
				box = movedBox(box, move, teleport);
				// A named variable is needed, because update() takes the volume by non-const
				// reference.
				btDbvtVolume volume = toBullet(box);
				// This overload adds no margin, so even a small step takes the leaf out and
				// inserts it again.
				tree.update(leaves[move.index], volume);
			}
		}

		benchmark::DoNotOptimize(tree.m_root);
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * MovedCount));
		// Updates neither add nor remove leaves, so this should read 100000.
		state.counters["leaves"] = static_cast< double >(tree.m_leaves);
	}

	const Ovl::Scenes::SceneOctreeOptions Defaults{};

	// The last two arguments are teleport, then eraseThenInsert. The erase-and-insert variant is
	// run for walks only.
	void OursRenderingWalk (benchmark::State & state) { oursReinsert< false >(state, Defaults.renderingElementLimit, Defaults.renderingReserveDepth, false, false); }
	void OursRenderingWalkEraseInsert (benchmark::State & state) { oursReinsert< false >(state, Defaults.renderingElementLimit, Defaults.renderingReserveDepth, false, true); }
	void OursPhysicsWalk (benchmark::State & state) { oursReinsert< true >(state, Defaults.physicsElementLimit, Defaults.physicsReserveDepth, false, false); }
	void OursPhysicsWalkEraseInsert (benchmark::State & state) { oursReinsert< true >(state, Defaults.physicsElementLimit, Defaults.physicsReserveDepth, false, true); }
	void BulletDbvtWalk (benchmark::State & state) { bulletUpdate(state, false); }
	void OursRenderingTeleport (benchmark::State & state) { oursReinsert< false >(state, Defaults.renderingElementLimit, Defaults.renderingReserveDepth, true, false); }
	void OursPhysicsTeleport (benchmark::State & state) { oursReinsert< true >(state, Defaults.physicsElementLimit, Defaults.physicsReserveDepth, true, false); }
	void BulletDbvtTeleport (benchmark::State & state) { bulletUpdate(state, true); }
	void SceneStaticEntitiesWalk (benchmark::State & state) { sceneRehome(state, false); }
	void SceneStaticEntitiesTeleport (benchmark::State & state) { sceneRehome(state, true); }

	BENCHMARK(OursRenderingWalk)->Unit(benchmark::kMicrosecond);
	BENCHMARK(OursRenderingWalkEraseInsert)->Unit(benchmark::kMicrosecond);
	BENCHMARK(OursPhysicsWalk)->Unit(benchmark::kMicrosecond);
	BENCHMARK(OursPhysicsWalkEraseInsert)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BulletDbvtWalk)->Unit(benchmark::kMicrosecond);
	BENCHMARK(OursRenderingTeleport)->Unit(benchmark::kMicrosecond);
	BENCHMARK(OursPhysicsTeleport)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BulletDbvtTeleport)->Unit(benchmark::kMicrosecond);
	BENCHMARK(SceneStaticEntitiesWalk)->Unit(benchmark::kMicrosecond);
	BENCHMARK(SceneStaticEntitiesTeleport)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
