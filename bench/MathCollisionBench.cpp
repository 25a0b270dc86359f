/* Collision throughput: contact manifolds and convex distance against Bullet's equivalents,
 * and the triangle-mesh hierarchy's build time and query rate against brute force. */

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Base/Math/Space3D/BoxBoxContact.hpp"
#include "Base/Math/Space3D/ContactManifold.hpp"
#include "Base/Math/Space3D/ConvexDistance.hpp"
#include "Base/Math/Space3D/TriangleMesh.hpp"
#include "Support/BulletReference.hpp"
#include "Support/CollisionReference.hpp"

namespace
{
	using namespace Ovl::Base::Math::Space3D;
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;

	// Size of every pair set. Throughput is computed from pairs.size(), so changing this alters
	// how much memory one pass walks, while the items per second still count single pairs.
	constexpr size_t PairCount = 1024;

	/* Random pairs that mostly touch: the second shape sits near the first one's surface. */
	template< typename first_t, typename second_t, typename make_t >
	std::vector< std::pair< first_t, second_t > >
	makePairs (make_t && make)
	{
		// The generator is seeded afresh for each set, so the content of a set does not depend on
		// which benchmarks ran before it or were filtered out.
		Ovl::Tests::RandomMath random{7U};
		std::vector< std::pair< first_t, second_t > > pairs;

		// Each call of make adds one pair and none is rejected, so pairs that miss each other stay
		// in the set.
		while ( pairs.size() < PairCount )
		{
			pairs.push_back(make(random));
		}

		return pairs;
	}

	// A distance of 0 puts the centre at the origin whatever direction is drawn.
	Sphere< float >
	randomSphere (Ovl::Tests::RandomMath & random, float distance)
	{
		return {random.direction() * distance, random.scalar(0.3F, 0.8F)};
	}

	// The axis vector is half of the segment: it is subtracted from and added to the middle, so
	// the end points lie twice its length apart.
	Capsule< float >
	randomCapsule (Ovl::Tests::RandomMath & random, float distance)
	{
		const Vector3 mid = random.direction() * distance;
		const Vector3 axis = random.direction() * random.scalar(0.2F, 0.8F);

		return {mid - axis, mid + axis, random.scalar(0.2F, 0.5F)};
	}

	const auto & spherePairs ()
	{
		// The set is built on the first call and then shared, so our run and Bullet's see
		// identical shapes. The braces of std::pair{...} also evaluate the first shape before the
		// second; a call with parentheses would leave the order of the random draws open.
		static const auto pairs = makePairs< Sphere< float >, Sphere< float > >([] (auto & random) {
			return std::pair{randomSphere(random, 0.0F), randomSphere(random, random.scalar(0.5F, 1.5F))};
		});

		return pairs;
	}

	const auto & sphereBoxPairs ()
	{
		static const auto pairs = makePairs< Sphere< float >, OrientedBox< float > >([] (auto & random) {
			// The box stays at the origin and the sphere is moved, by a distance drawn between 0.8
			// and 1.6.
			return std::pair{randomSphere(random, random.scalar(0.8F, 1.6F)), Ovl::Tests::randomBox(random, {0, 0, 0}, 0.4F, 1.0F)};
		});

		return pairs;
	}

	const auto & capsuleBoxPairs ()
	{
		static const auto pairs = makePairs< Capsule< float >, OrientedBox< float > >([] (auto & random) {
			return std::pair{randomCapsule(random, random.scalar(0.8F, 1.6F)), Ovl::Tests::randomBox(random, {0, 0, 0}, 0.4F, 1.0F)};
		});

		return pairs;
	}

	const auto & boxPairs ()
	{
		static const auto pairs = makePairs< OrientedBox< float >, OrientedBox< float > >([] (auto & random) {
			// Here the second box is the one moved away, by 0.9 to 1.6, while the first stays at
			// the origin.
			return std::pair{Ovl::Tests::randomBox(random, {0, 0, 0}, 0.4F, 1.0F), Ovl::Tests::randomBox(random, random.direction() * random.scalar(0.9F, 1.6F), 0.4F, 1.0F)};
		});

		return pairs;
	}

	// The shape types of the pair select the computeContactManifold overload at compile time, so
	// one loop serves all four shape combinations.
	template< typename pairs_t >
	void
	runOurs (benchmark::State & state, const pairs_t & pairs)
	{
		// One manifold is reused for all pairs, so constructing it is not part of the measured
		// work.
		ContactManifold< float > manifold;
		size_t touching = 0;

		for ( auto _ : state )
		{
			for ( const auto & [first, second] : pairs )
			{
				// Counting the result keeps it in use and feeds the hit rate reported below.
				touching += computeContactManifold(first, second, manifold) ? 1U : 0U;
				benchmark::DoNotOptimize(manifold);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * pairs.size()));
		// The count covers all iterations, so it is divided by all the pairs tested: 800 hits out
		// of 1024 in each of 10 iterations give 8000 / 10240, about 0.78.
		state.counters["touching"] = static_cast< double >(touching) / static_cast< double >(state.iterations() * pairs.size());
	}

	/* Bullet's narrow phase as its collision world runs it: one persistent algorithm per pair. */
	template< typename pairs_t >
	void
	runBullet (benchmark::State & state, const pairs_t & pairs)
	{
		// Declaration order matters: the dispatcher holds a pointer to the configuration, and
		// locals are destroyed in reverse, so the configuration outlives it.
		btDefaultCollisionConfiguration configuration;
		btCollisionDispatcher dispatcher{&configuration};

		// Everything one pair needs from Bullet. The collision objects point at the shapes held by
		// the two bodies, so the whole slot must stay alive while its algorithm is in use.
		struct Slot
		{
			Ovl::Tests::BulletBody first;
			Ovl::Tests::BulletBody second;
			btCollisionObject objectA;
			btCollisionObject objectB;
			// Memory of the dispatcher, not of the slot: destroying a slot does not release it,
			// the loop at the end of the function does.
			btCollisionAlgorithm * algorithm{nullptr};
		};

		// Slots are held by pointer so that their addresses survive growth of the vector; Bullet
		// keeps pointers to the collision objects inside them.
		std::vector< std::unique_ptr< Slot > > slots;

		for ( const auto & [first, second] : pairs )
		{
			auto slot = std::make_unique< Slot >();
			slot->first = Ovl::Tests::toBullet(first);
			slot->second = Ovl::Tests::toBullet(second);
			slot->objectA.setCollisionShape(slot->first.shape.get());
			slot->objectA.setWorldTransform(slot->first.transform);
			slot->objectB.setCollisionShape(slot->second.shape.get());
			slot->objectB.setWorldTransform(slot->second.transform);
			/* Wrappers live on the stack only, as in Bullet's own collision world. */
			const btCollisionObjectWrapper wrapperA{nullptr, slot->first.shape.get(), &slot->objectA, slot->first.transform, -1, -1};
			const btCollisionObjectWrapper wrapperB{nullptr, slot->second.shape.get(), &slot->objectB, slot->second.transform, -1, -1};
			// The lookup by shape types happens once, outside the timed loop. No shared manifold
			// is passed, so the algorithm obtains its own from the dispatcher.
			slot->algorithm = dispatcher.findAlgorithm(&wrapperA, &wrapperB, nullptr, BT_CONTACT_POINT_ALGORITHMS);
			// Only the owning pointer moves; the slot itself, and the addresses taken from it
			// above, stay where they are.
			slots.push_back(std::move(slot));
		}

		const btDispatcherInfo info;
		btManifoldArray manifolds;

		for ( auto _ : state )
		{
			for ( auto & slot : slots )
			{
				// The wrappers and the result object are rebuilt for each pair, so their small
				// cost is part of Bullet's time.
				const btCollisionObjectWrapper wrapperA{nullptr, slot->first.shape.get(), &slot->objectA, slot->first.transform, -1, -1};
				const btCollisionObjectWrapper wrapperB{nullptr, slot->second.shape.get(), &slot->objectB, slot->second.transform, -1, -1};
				btManifoldResult result{&wrapperA, &wrapperB};
				slot->algorithm->processCollision(&wrapperA, &wrapperB, info, &result);
				// getAllContactManifolds appends to the array. Without this reset the manifolds of
				// earlier pairs would pile up; resizing to 0 keeps the capacity, so later passes
				// need no allocation.
				manifolds.resize(0);
				slot->algorithm->getAllContactManifolds(manifolds);

				for ( int index = 0; index < manifolds.size(); ++index )
				{
					benchmark::DoNotOptimize(manifolds[index]->getNumContacts());
					// Bullet's manifolds persist between calls. Clearing them makes each iteration
					// generate its contacts anew instead of refreshing those of the previous one.
					manifolds[index]->clearManifold();
				}
			}
		}

		for ( auto & slot : slots )
		{
			// The algorithm was constructed in memory supplied by the dispatcher, so its
			// destructor is called by hand. It must run before the memory is handed back, and
			// while the dispatcher still exists, because the destructor returns the manifold to
			// it.
			slot->algorithm->~btCollisionAlgorithm();
			dispatcher.freeCollisionAlgorithm(slot->algorithm);
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * pairs.size()));
	}

	// The pair set is an argument, so it is built before the runner is entered and never inside
	// the timed loop.
	void OursSphereSphere (benchmark::State & state) { runOurs(state, spherePairs()); }
	void BulletSphereSphere (benchmark::State & state) { runBullet(state, spherePairs()); }
	void OursSphereBox (benchmark::State & state) { runOurs(state, sphereBoxPairs()); }
	void BulletSphereBox (benchmark::State & state) { runBullet(state, sphereBoxPairs()); }
	void OursCapsuleBox (benchmark::State & state) { runOurs(state, capsuleBoxPairs()); }
	void BulletCapsuleBox (benchmark::State & state) { runBullet(state, capsuleBoxPairs()); }
	void OursBoxBox (benchmark::State & state) { runOurs(state, boxPairs()); }
	void BulletBoxBox (benchmark::State & state) { runBullet(state, boxPairs()); }

	BENCHMARK(OursSphereSphere);
	BENCHMARK(BulletSphereSphere);
	BENCHMARK(OursSphereBox);
	BENCHMARK(BulletSphereBox);
	BENCHMARK(OursCapsuleBox);
	BENCHMARK(BulletCapsuleBox);
	BENCHMARK(OursBoxBox);
	BENCHMARK(BulletBoxBox);

	/* Convex distance between separated boxes: our GJK on corner sets against Bullet's GJK on box shapes. */
	const auto & separatedBoxes ()
	{
		// Same recipe as boxPairs(), but with the second box 3.0 to 5.0 away instead of 0.9 to
		// 1.6.
		static const auto pairs = makePairs< OrientedBox< float >, OrientedBox< float > >([] (auto & random) {
			return std::pair{Ovl::Tests::randomBox(random, {0, 0, 0}, 0.4F, 1.0F), Ovl::Tests::randomBox(random, random.direction() * random.scalar(3.0F, 5.0F), 0.4F, 1.0F)};
		});

		return pairs;
	}

	void
	OursConvexDistance (benchmark::State & state)
	{
		// The boxes are converted to polytopes ahead of the loop, so only the distance query is
		// timed.
		std::vector< std::pair< ConvexPolytope< float >, ConvexPolytope< float > > > polytopes;
		for ( const auto & [first, second] : separatedBoxes() )
		{
			polytopes.emplace_back(ConvexPolytope< float >{first}, ConvexPolytope< float >{second});
		}

		for ( auto _ : state )
		{
			for ( const auto & [first, second] : polytopes )
			{
				benchmark::DoNotOptimize(closestPoints(first, second));
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * polytopes.size()));
	}

	void
	BulletConvexDistance (benchmark::State & state)
	{
		// The Bullet shapes are likewise created before timing starts.
		std::vector< std::pair< Ovl::Tests::BulletBody, Ovl::Tests::BulletBody > > bodies;
		for ( const auto & [first, second] : separatedBoxes() )
		{
			bodies.emplace_back(Ovl::Tests::toBullet(first), Ovl::Tests::toBullet(second));
		}

		for ( auto _ : state )
		{
			for ( const auto & [first, second] : bodies )
			{
				// The query goes through the helper of the test support code, so whatever that
				// helper does on each call counts towards Bullet's time.
				benchmark::DoNotOptimize(Ovl::Tests::bulletPenetration(first, second));
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * bodies.size()));
	}

	BENCHMARK(OursConvexDistance);
	BENCHMARK(BulletConvexDistance);

	/* A bumpy terrain of about a million triangles. */
	struct Terrain
	{
		std::vector< Vector3 > vertices;
		// Three consecutive entries form one triangle.
		std::vector< uint32_t > indices;
	};

	const Terrain &
	terrain ()
	{
		static const Terrain result = [] {
			// Vertices per side: 709 x 709 gives 502,681 vertices, and 708 x 708 cells of two
			// triangles give 1,002,528 triangles.
			constexpr uint32_t Size = 709;
			Ovl::Tests::RandomMath random{3U};
			Terrain built;

			for ( uint32_t z = 0; z < Size; ++z )
			{
				for ( uint32_t x = 0; x < Size; ++x )
				{
					const auto fx = static_cast< float >(x);
					const auto fz = static_cast< float >(z);
					// Vertices lie one unit apart in x and z. The waves reach 3.0 and the noise
					// adds up to 0.2, so heights stay within about 3.2 of zero.
					built.vertices.emplace_back(fx, 3.0F * std::sin(fx * 0.07F) * std::cos(fz * 0.05F) + random.scalar(-0.2F, 0.2F), fz);
				}
			}

			// Both loops stop one short of the last row and column, since a cell also uses the
			// vertices at x + 1 and z + 1.
			for ( uint32_t z = 0; z + 1 < Size; ++z )
			{
				for ( uint32_t x = 0; x + 1 < Size; ++x )
				{
					const uint32_t a = z * Size + x;
					// Two triangles share the cell's diagonal and have the same winding, with
					// normals towards +y. For the first cell, a = 0 gives (0, 709, 1) and (1, 709,
					// 710).
					built.indices.insert(built.indices.end(), {a, a + Size, a + 1, a + 1, a + Size, a + Size + 1});
				}
			}

			return built;
		}();

		return result;
	}

	const TriangleMesh< float > &
	builtTerrain ()
	{
		// Built once and shared by the ray and overlap benchmarks, which fetch it before their
		// loops, so its build time is not in their figures.
		static const auto mesh = [] {
			TriangleMesh< float > built;
			built.build(terrain().vertices, terrain().indices, TriangleMesh< float >::DefaultFlatCosine);

			return built;
		}();

		return mesh;
	}

	void
	MeshBuild (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			// A new mesh for every iteration, so each build starts from an empty object and its
			// destruction is timed too.
			TriangleMesh< float > mesh;
			benchmark::DoNotOptimize(mesh.build(terrain().vertices, terrain().indices, TriangleMesh< float >::DefaultFlatCosine));
		}

		// Items are triangles here: the index count divided by three, times the iterations.
		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * terrain().indices.size() / 3));
	}

	BENCHMARK(MeshBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

	// The fixed seed makes every call return the same 256 segments, so the hierarchy and brute
	// force answer identical queries.
	std::vector< std::pair< Vector3, Vector3 > >
	rayQueries ()
	{
		Ovl::Tests::RandomMath random{11U};
		std::vector< std::pair< Vector3, Vector3 > > rays;

		for ( int index = 0; index < 256; ++index )
		{
			// 708 is the last grid coordinate, so each start lies over the terrain's area; the
			// height range reaches beyond the surface on both sides.
			const Vector3 start{random.scalar(0.0F, 708.0F), random.scalar(-5.0F, 8.0F), random.scalar(0.0F, 708.0F)};
			rays.emplace_back(start, start + random.direction() * random.scalar(1.0F, 50.0F));
		}

		return rays;
	}

	void
	MeshRaycastHierarchy (benchmark::State & state)
	{
		const auto & mesh = builtTerrain();
		const auto rays = rayQueries();

		for ( auto _ : state )
		{
			for ( const auto & [start, end] : rays )
			{
				TriangleMesh< float >::RayHit hit;
				benchmark::DoNotOptimize(mesh.raycast(start, end, hit));
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * rays.size()));
	}

	void
	MeshRaycastBruteForce (benchmark::State & state)
	{
		const auto & mesh = builtTerrain();
		const auto rays = rayQueries();

		for ( auto _ : state )
		{
			for ( const auto & [start, end] : rays )
			{
				// A value past the end of the segment, whose fractions run from 0 to 1; it is left
				// unchanged when nothing is hit.
				float best = 2.0F;

				// The nearest hit is wanted, so a hit does not end the loop. With 256 rays, one
				// iteration makes roughly 257 million triangle tests.
				for ( const auto & triangle : mesh.triangles() )
				{
					float fraction = 0;

					if ( TriangleMesh< float >::intersectSegment(triangle, start, end - start, fraction) )
					{
						best = std::min(best, fraction);
					}
				}

				benchmark::DoNotOptimize(best);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * rays.size()));
	}

	// Seeded like the rays, so both overlap benchmarks use the same centres; their heights of -3
	// to 3 keep them close to the surface.
	std::vector< Vector3 >
	overlapCentres ()
	{
		Ovl::Tests::RandomMath random{13U};
		std::vector< Vector3 > centres;

		for ( int index = 0; index < 256; ++index )
		{
			centres.emplace_back(random.scalar(0.0F, 708.0F), random.scalar(-3.0F, 3.0F), random.scalar(0.0F, 708.0F));
		}

		return centres;
	}

	void
	MeshOverlapHierarchy (benchmark::State & state)
	{
		const auto & mesh = builtTerrain();
		const auto centres = overlapCentres();

		for ( auto _ : state )
		{
			for ( const auto & centre : centres )
			{
				size_t count = 0;
				// The query box has sides of 2, centred on the point. The callback ignores the
				// triangle index and only counts.
				mesh.forEachOverlapping(centre - Vector3{1, 1, 1}, centre + Vector3{1, 1, 1}, [&count] (uint32_t) { ++count; });
				benchmark::DoNotOptimize(count);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * centres.size()));
	}

	void
	MeshOverlapBruteForce (benchmark::State & state)
	{
		const auto & mesh = builtTerrain();
		const auto centres = overlapCentres();

		for ( auto _ : state )
		{
			for ( const auto & centre : centres )
			{
				size_t count = 0;

				for ( const auto & triangle : mesh.triangles() )
				{
					bool overlaps = true;

					// Compares the triangle's bounding box with the query box and stops at the
					// first axis that separates them. Touching counts: a centre at 10 covers 9 to
					// 11, so a triangle spanning 11 to 12 still overlaps on that axis.
					for ( int axis = 0; axis < 3 && overlaps; ++axis )
					{
						const auto & v = triangle.vertices;
						const float low = std::min({v[0][axis], v[1][axis], v[2][axis]});
						const float high = std::max({v[0][axis], v[1][axis], v[2][axis]});
						overlaps = low <= centre[axis] + 1.0F && high >= centre[axis] - 1.0F;
					}

					count += overlaps ? 1U : 0U;
				}

				benchmark::DoNotOptimize(count);
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * centres.size()));
	}

	BENCHMARK(MeshRaycastHierarchy);
	// Iterations are fixed at a low number because a single pass already walks the full triangle
	// list for each query.
	BENCHMARK(MeshRaycastBruteForce)->Unit(benchmark::kMillisecond)->Iterations(2);
	BENCHMARK(MeshOverlapHierarchy);
	BENCHMARK(MeshOverlapBruteForce)->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK_MAIN();
