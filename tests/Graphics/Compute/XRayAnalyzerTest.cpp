#include <gtest/gtest.h>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
/* The sanitizers' runtime interface (GCC ships the runtime, not this header of it). */
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void *, size_t), void (*freeHook) (const volatile void *));
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Compute/XRayAnalyzer.hpp"
#include "Support/AddressSpaceLimit.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics::Compute
{
	namespace
	{
		using Shape = XRayAnalyzer::Shape;
		using Frame = XRayAnalyzer::Frame;
		using Pixmap = XRayAnalyzer::Pixmap;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vec3 = std::array< double, 3 >;

		double dot (const Vec3 & a, const Vec3 & b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

		Vec3 toVec3 (const Vector3 & v) { return {v[0], v[1], v[2]}; }

		/* A closed box of half-size h centred on the origin: 8 shared corners, each face two triangles, wound outwards.
		 * The −z face is split along the other diagonal than the +z face, so that the two face-on views cross both. */
		Shape
		closedCube (float h)
		{
			Shape shape;

			for ( uint32_t corner = 0; corner < 8; ++corner )
			{
				Base::VertexFactory::ShapeVertex< float > vertex;
				vertex.position = {(corner & 1U) != 0 ? h : -h, (corner & 2U) != 0 ? h : -h, (corner & 4U) != 0 ? h : -h};
				shape.vertices().push_back(vertex);
			}

			const std::array< std::array< uint32_t, 3 >, 12 > triangles{{
				{0, 4, 6}, {0, 6, 2},
				{1, 3, 7}, {1, 7, 5},
				{0, 1, 5}, {0, 5, 4},
				{2, 6, 7}, {2, 7, 3},
				{0, 2, 1}, {2, 3, 1},
				{4, 5, 6}, {5, 7, 6}
			}};

			for ( const auto & corners : triangles )
			{
				Base::VertexFactory::ShapeTriangle< float, uint32_t > triangle;
				triangle.vertexIndices = corners;
				shape.triangles().push_back(triangle);
			}

			return shape;
		}

		/* The viewing basis of a slice reference, written out rather than derived from the frame. */
		struct Basis
		{
			Vec3 right;
			Vec3 up;
			Vec3 forward;
		};

		constexpr Basis LookingDownMinusZ{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
		constexpr Basis LookingDownPlusZ{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};

		/* The slice grid of a scene as the analyser frames it: the view bounds of every placed vertex widened by 0.01,
		 * the square centred on them; depth of slice i of n. */
		struct SliceGrid
		{
			uint32_t resolution;
			double squareMinX;
			double squareMinY;
			double squareSize;
			double minZ;
			double depthRange;

			[[nodiscard]] double pixelSize () const { return squareSize / resolution; }

			/* The view x and y of the centre of pixel (x, y). */
			[[nodiscard]]
			std::array< double, 2 >
			centre (uint32_t x, uint32_t y) const
			{
				return {squareMinX + (x + 0.5) * pixelSize(), squareMinY + (y + 0.5) * pixelSize()};
			}

			[[nodiscard]]
			double
			depth (uint32_t slice, uint32_t count) const
			{
				return minZ + depthRange * (count == 1 ? 0.5 : static_cast< double >(slice) / (count - 1));
			}
		};

		struct Placed
		{
			const Shape * shape;
			Frame frame;
		};

		/* World position of a vertex placed by a frame: along the frame's right, upward and backward axes. */
		Vec3
		placedPosition (const Vector3 & local, const Frame & frame)
		{
			const auto r = toVec3(frame.rightVector());
			const auto u = toVec3(frame.upwardVector());
			const auto b = toVec3(frame.backwardVector());
			const auto o = toVec3(frame.position());

			return {o[0] + local[0] * r[0] + local[1] * u[0] + local[2] * b[0], o[1] + local[0] * r[1] + local[1] * u[1] + local[2] * b[1], o[2] + local[0] * r[2] + local[1] * u[2] + local[2] * b[2]};
		}

		SliceGrid
		sliceGridOf (const std::vector< Placed > & scene, const Basis & basis, uint32_t resolution)
		{
			std::array< double, 3 > low{1e30, 1e30, 1e30};
			std::array< double, 3 > high{-1e30, -1e30, -1e30};

			for ( const auto & [shape, frame] : scene )
			{
				for ( const auto & triangle : shape->triangles() )
				{
					for ( const auto index : triangle.vertexIndices )
					{
						const auto world = placedPosition(shape->vertices()[index].position, frame);
						const std::array< double, 3 > view{dot(world, basis.right), dot(world, basis.up), dot(world, basis.forward)};

						for ( size_t axis = 0; axis < 3; ++axis )
						{
							low[axis] = std::min(low[axis], view[axis] - 0.01);
							high[axis] = std::max(high[axis], view[axis] + 0.01);
						}
					}
				}
			}

			const double size = std::max(high[0] - low[0], high[1] - low[1]);

			return {resolution, low[0] - (size - (high[0] - low[0])) / 2.0, low[1] - (size - (high[1] - low[1])) / 2.0, size, low[2], high[2] - low[2]};
		}

		/* What a reference says of a pixel: inside, outside, or too close to the boundary to be told. */
		enum class Expected
		{
			Inside,
			Outside,
			Either
		};

		/* Compares a one-channel slice with a reference over view (x, y, depth); returns the mismatches and counts the
		 * pixels the reference decided. */
		struct Comparison
		{
			uint64_t mismatches{0};
			uint64_t decidedInside{0};
			uint64_t decidedOutside{0};
		};

		Comparison
		compare (const Pixmap & slice, const SliceGrid & grid, double depth, const std::function< Expected (double, double, double) > & reference)
		{
			Comparison result;

			for ( uint32_t y = 0; y < grid.resolution; ++y )
			{
				for ( uint32_t x = 0; x < grid.resolution; ++x )
				{
					const auto [vx, vy] = grid.centre(x, y);
					const auto expected = reference(vx, vy, depth);

					if ( expected == Expected::Either )
					{
						continue;
					}

					const bool inside = slice.data()[static_cast< size_t >(y) * grid.resolution + x] == 255;
					(expected == Expected::Inside ? result.decidedInside : result.decidedOutside) += 1;
					result.mismatches += inside != (expected == Expected::Inside) ? 1 : 0;
				}
			}

			return result;
		}

		/* Inside a square of half-size h in (a, b), undecided within the margin of its border. */
		Expected
		inSquare (double a, double b, double h, double margin)
		{
			const double distance = std::max(std::abs(a), std::abs(b)) - h;

			if ( std::abs(distance) <= margin )
			{
				return Expected::Either;
			}

			return distance < 0.0 ? Expected::Inside : Expected::Outside;
		}

		/* Whether a line is the pattern with each '#' standing for a whole number. */
		bool
		matchesWithNumbers (const std::string & line, const std::string & pattern)
		{
			size_t at = 0;

			for ( const char expected : pattern )
			{
				if ( expected != '#' )
				{
					if ( at >= line.size() || line[at] != expected )
					{
						return false;
					}

					++at;

					continue;
				}

				const size_t start = at;

				while ( at < line.size() && std::isdigit(static_cast< unsigned char >(line[at])) != 0 )
				{
					++at;
				}

				if ( at == start )
				{
					return false;
				}
			}

			return at == line.size();
		}

		/* The largest heap allocation made while one lives, through the allocator's hooks of AddressSanitizer (where the
		 * address-space limit cannot be used). The hooks are installed once, for the rest of the process. */
		class LargestAllocation final
		{
			public:

				[[nodiscard]]
				static
				bool
				supported () noexcept
				{
#if defined(__SANITIZE_ADDRESS__)
					static const bool installed = __sanitizer_install_malloc_and_free_hooks(
						[] (const volatile void *, size_t size) {
							if ( s_armed.load(std::memory_order_relaxed) )
							{
								uint64_t seen = s_largest.load(std::memory_order_relaxed);

								while ( size > seen && !s_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed) )
								{
								}
							}
						},
						[] (const volatile void *) { }) != 0;

					return installed;
#else
					return false;
#endif
				}

				LargestAllocation () noexcept
				{
					s_largest.store(0);
					s_armed.store(true);
				}

				LargestAllocation (const LargestAllocation &) = delete;
				LargestAllocation & operator= (const LargestAllocation &) = delete;

				~LargestAllocation () { s_armed.store(false); }

				[[nodiscard]] uint64_t bytes () const noexcept { return s_largest.load(); }

			private:

				static inline std::atomic_bool s_armed{false};
				static inline std::atomic_uint64_t s_largest{0};
		};

		/* Pixmaps of the n slices of scanAll, copied out of the callback. */
		std::vector< Pixmap >
		allSlices (XRayAnalyzer & analyzer, uint32_t count, bool decode)
		{
			std::vector< Pixmap > slices;

			analyzer.scanAll(count, [&] (uint32_t index, const Pixmap & slice) {
				EXPECT_EQ(index, slices.size());
				slices.push_back(slice);
			}, decode);

			return slices;
		}

		/* The renderer's device and shader manager, window-less. */
		class XRayAnalyzerTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					m_analyzer = std::make_unique< XRayAnalyzer >(m_harness.renderer().device(), m_harness.renderer().shaderManager());
				}

				void
				TearDown () override
				{
					m_analyzer.reset();
				}

				/* Adds the scene to the analyser. */
				void
				place (const std::vector< Placed > & scene)
				{
					for ( const auto & [shape, frame] : scene )
					{
						m_analyzer->addShape(*shape, frame);
					}
				}

				[[nodiscard]]
				size_t
				errorsOfTheAnalyzer () const
				{
					const auto entries = m_traces.entries();

					return static_cast< size_t >(std::count_if(entries.begin(), entries.end(), [] (const auto & entry) { return entry.severity == Base::Severity::Error && entry.tag == XRayAnalyzer::TracerTag; }));
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				Tests::TraceCapture m_traces;
				std::unique_ptr< XRayAnalyzer > m_analyzer;
		};
	}

	/* A ray through the diagonal shared by a face's two triangles crosses the face once: inner slices are exactly the
	 * projected square, from the front (one diagonal) and from the back (the other). */
	TEST_F(XRayAnalyzerTest, AFaceOnCubeSlicesIntoItsExactSquareDiagonalsIncluded)
	{
		struct Case
		{
			const char * name;
			Frame viewpoint;
			Basis basis;
		};

		const auto cube = closedCube(0.5F);
		const Case cases[] = {
			{"looking down -z", Frame{}, LookingDownMinusZ},
			{"looking down +z", Frame{Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, -1}}, LookingDownPlusZ}
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			m_analyzer = std::make_unique< XRayAnalyzer >(m_harness.renderer().device(), m_harness.renderer().shaderManager());
			const std::vector< Placed > scene{{&cube, Frame{}}};
			this->place(scene);
			m_analyzer->setViewpoint(test.viewpoint);
			ASSERT_TRUE(m_analyzer->prepare(256));

			const auto grid = sliceGridOf(scene, test.basis, 256);
			const auto slices = allSlices(*m_analyzer, 40, true);
			ASSERT_EQ(slices.size(), 40U);

			uint64_t diagonalPixels = 0;

			for ( uint32_t slice = 0; slice < 40; ++slice )
			{
				const double depth = grid.depth(slice, 40);
				ASSERT_EQ(slices[slice].width(), 256U);
				ASSERT_EQ(slices[slice].channelMode(), Base::PixelFactory::ChannelMode::Grayscale);

				const bool within = std::abs(depth) < 0.5;
				const auto result = compare(slices[slice], grid, depth, [within] (double x, double y, double) {
					return within ? inSquare(x, y, 0.5, 1e-5) : Expected::Outside;
				});

				EXPECT_EQ(result.mismatches, 0U) << "slice " << slice << " at depth " << depth;
				EXPECT_EQ(within, slice != 0 && slice != 39);

				if ( within )
				{
					/* Both diagonals of the square are among the pixels checked (pixel x = y or x + y = 255). */
					for ( uint32_t pixel = 3; pixel < 253; ++pixel )
					{
						diagonalPixels += slices[slice].data()[pixel * 256 + pixel] == 255 ? 1 : 0;
						diagonalPixels += slices[slice].data()[pixel * 256 + (255 - pixel)] == 255 ? 1 : 0;
					}
				}
			}

			EXPECT_EQ(diagonalPixels, 38U * 250U * 2U);
		}
	}

	/* Sections against analytic shapes: a cube turned about the view axis (exact but for rounding) and a UV sphere,
	 * whose facets lie between the spheres of radius 1 − chord error and 1, with one pixel of slack. */
	TEST_F(XRayAnalyzerTest, ATurnedCubeAndASphereMatchTheirAnalyticSections)
	{
		struct Case
		{
			const char * name;
			Shape shape;
			Frame frame;
			uint32_t resolution;
			std::function< Expected (const Frame &, const SliceGrid &, double, double, double) > reference;
		};

		Frame turned;
		turned.rotate(30.0F * std::numbers::pi_v< float > / 180.0F, Vector3{0, 0, 1}, true);

		/* The largest angular half-diagonal of a facet of the 64 × 32 sphere bounds the gap to the true sphere. */
		const double chordError = 1.0 - std::cos(std::hypot(2.0 * std::numbers::pi / 64.0, std::numbers::pi / 32.0) / 2.0);

		Case cases[] = {
			{"cube turned 30 degrees about the view axis", closedCube(0.5F), turned, 256, [] (const Frame & frame, const SliceGrid &, double vx, double vy, double depth) {
				if ( std::abs(depth) >= 0.5 - 1e-5 )
				{
					return Expected::Outside;
				}

				/* View (x, y) is world (x, −y) for this viewpoint; the cube's own axes give its local coordinates. */
				const Vec3 world{vx, -vy, -depth};

				return inSquare(dot(world, toVec3(frame.rightVector())), dot(world, toVec3(frame.upwardVector())), 0.5, 1e-5);
			}},
			{"unit sphere of 64 x 32 segments", Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(1.0F, 64, 32, {}), Frame{}, 256, [chordError] (const Frame &, const SliceGrid & grid, double vx, double vy, double depth) {
				const double rho = std::hypot(vx, vy);
				const double outer = std::sqrt(std::max(0.0, 1.0 - depth * depth));
				const double inner = std::sqrt(std::max(0.0, (1.0 - chordError) * (1.0 - chordError) - depth * depth));

				if ( rho > outer + grid.pixelSize() )
				{
					return Expected::Outside;
				}

				return rho < inner - grid.pixelSize() ? Expected::Inside : Expected::Either;
			}}
		};

		for ( auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			m_analyzer = std::make_unique< XRayAnalyzer >(m_harness.renderer().device(), m_harness.renderer().shaderManager());
			const std::vector< Placed > scene{{&test.shape, test.frame}};
			this->place(scene);
			ASSERT_TRUE(m_analyzer->prepare(test.resolution));

			const auto grid = sliceGridOf(scene, LookingDownMinusZ, test.resolution);
			const auto slices = allSlices(*m_analyzer, 9, true);
			ASSERT_EQ(slices.size(), 9U);
			uint64_t inside = 0;

			for ( uint32_t slice = 0; slice < 9; ++slice )
			{
				const double depth = grid.depth(slice, 9);
				const auto result = compare(slices[slice], grid, depth, [&] (double x, double y, double z) { return test.reference(test.frame, grid, x, y, z); });

				EXPECT_EQ(result.mismatches, 0U) << "slice " << slice << " at depth " << depth;
				inside += result.decidedInside;
			}

			/* Not vacuous: most of the sections' area was decided. */
			EXPECT_GT(inside, 100000U);
		}
	}

	/* A hollow solid: between the shells a ray crosses once ahead, inside the inner shell twice. */
	TEST_F(XRayAnalyzerTest, TwoNestedCubesShowTheRingBetweenThem)
	{
		const auto outer = closedCube(0.5F);
		const auto inner = closedCube(0.25F);
		const std::vector< Placed > scene{{&outer, Frame{}}, {&inner, Frame{}}};
		this->place(scene);
		ASSERT_TRUE(m_analyzer->prepare(128));

		const auto grid = sliceGridOf(scene, LookingDownMinusZ, 128);
		const auto slices = allSlices(*m_analyzer, 1, true);
		ASSERT_EQ(slices.size(), 1U);

		const auto result = compare(slices[0], grid, grid.depth(0, 1), [] (double x, double y, double) {
			const auto inOuter = inSquare(x, y, 0.5, 1e-5);
			const auto inInner = inSquare(x, y, 0.25, 1e-5);

			if ( inOuter == Expected::Either || inInner == Expected::Either )
			{
				return Expected::Either;
			}

			return inOuter == Expected::Inside && inInner == Expected::Outside ? Expected::Inside : Expected::Outside;
		});

		EXPECT_EQ(result.mismatches, 0U);
		EXPECT_GT(result.decidedInside, 8000U);
		EXPECT_GT(result.decidedOutside, 4000U);
	}

	/* 100 is a multiple of neither 16 nor 32: the last workgroups stop at the edge and the last word is partly used. */
	TEST_F(XRayAnalyzerTest, AResolutionOfHundredPacksItsPixelsExactly)
	{
		/* An off-centre box: the section is not symmetric, so a row or column out of place shows. */
		const auto cube = closedCube(0.5F);
		const auto small = closedCube(0.2F);
		const std::vector< Placed > scene{{&cube, Frame{}}, {&small, Frame{Vector3{0.9F, 0.6F, 0.0F}}}};
		this->place(scene);
		ASSERT_TRUE(m_analyzer->prepare(100));

		const auto grid = sliceGridOf(scene, LookingDownMinusZ, 100);
		const auto slices = allSlices(*m_analyzer, 1, true);
		ASSERT_EQ(slices.size(), 1U);
		ASSERT_EQ(slices[0].data().size(), 10000U);

		const auto result = compare(slices[0], grid, grid.depth(0, 1), [] (double x, double y, double) {
			const auto big = inSquare(x, y, 0.5, 1e-5);
			/* World y is −view y. */
			const auto offset = inSquare(x - 0.9, -y - 0.6, 0.2, 1e-5);

			if ( big == Expected::Either || offset == Expected::Either )
			{
				return Expected::Either;
			}

			return big == Expected::Inside || offset == Expected::Inside ? Expected::Inside : Expected::Outside;
		});

		EXPECT_EQ(result.mismatches, 0U);
		EXPECT_EQ(result.decidedInside + result.decidedOutside, 10000U);

		/* The scan of the same slice: RGBA, (255, 255, 255, 255) over opaque black, the same pixels. */
		const auto rgba = m_analyzer->scan(0.5F);
		ASSERT_EQ(rgba.data().size(), 40000U);

		for ( size_t pixel = 0; pixel < 10000; ++pixel )
		{
			const uint8_t value = slices[0].data()[pixel];
			ASSERT_EQ(rgba.data()[pixel * 4], value) << pixel;
			ASSERT_EQ(rgba.data()[pixel * 4 + 1], value) << pixel;
			ASSERT_EQ(rgba.data()[pixel * 4 + 2], value) << pixel;
			ASSERT_EQ(rgba.data()[pixel * 4 + 3], 255) << pixel;
		}
	}

	/* scanAll hands out what scan computes; without decoding it hands out empty pixmaps; one slice cuts the middle. */
	TEST_F(XRayAnalyzerTest, ScanAllGivesTheSlicesOfScanOrEmptyPixmaps)
	{
		const auto sphere = Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(1.0F, 32, 16, {});
		m_analyzer->addShape(sphere, Frame{});
		ASSERT_TRUE(m_analyzer->prepare(64));

		const auto decoded = allSlices(*m_analyzer, 5, true);
		ASSERT_EQ(decoded.size(), 5U);

		const auto sameSlice = [] (const Pixmap & gray, const Pixmap & rgba) {
			if ( gray.width() != 64 || rgba.width() != 64 || rgba.channelMode() != Base::PixelFactory::ChannelMode::RGBA )
			{
				return false;
			}

			for ( size_t pixel = 0; pixel < 64 * 64; ++pixel )
			{
				const auto value = gray.data()[pixel];

				if ( (value != 0 && value != 255) || rgba.data()[pixel * 4] != value || rgba.data()[pixel * 4 + 3] != 255 )
				{
					return false;
				}
			}

			return true;
		};

		uint64_t inside = 0;

		for ( uint32_t slice = 0; slice < 5; ++slice )
		{
			EXPECT_TRUE(sameSlice(decoded[slice], m_analyzer->scan(static_cast< float >(slice) / 4.0F))) << "slice " << slice;
			inside += static_cast< uint64_t >(std::count(decoded[slice].data().begin(), decoded[slice].data().end(), uint8_t{255}));
		}

		EXPECT_GT(inside, 2000U);

		const auto single = allSlices(*m_analyzer, 1, true);
		ASSERT_EQ(single.size(), 1U);
		EXPECT_TRUE(sameSlice(single[0], m_analyzer->scan(0.5F)));

		const auto undecoded = allSlices(*m_analyzer, 5, false);
		ASSERT_EQ(undecoded.size(), 5U);

		for ( const auto & slice : undecoded )
		{
			EXPECT_EQ(slice.width(), 0U);
			EXPECT_TRUE(slice.data().empty());
		}

		EXPECT_TRUE(allSlices(*m_analyzer, 0, true).empty());
	}

	/* The log lines of a prepare and of a scan. */
	TEST_F(XRayAnalyzerTest, PrepareAndScanLogTheirFigures)
	{
		const auto cube = closedCube(0.5F);
		const auto inner = closedCube(0.25F);
		m_analyzer->addShape(cube, Frame{});
		m_analyzer->addShape(inner, Frame{});
		ASSERT_TRUE(m_analyzer->prepare(64));
		static_cast< void >(m_analyzer->scan(0.5F));

		std::vector< std::string > lines;

		for ( const auto & entry : m_traces.entries() )
		{
			if ( entry.tag == XRayAnalyzer::TracerTag )
			{
				EXPECT_EQ(entry.severity, Base::Severity::Info) << entry.message;
				lines.push_back(entry.message);
			}
		}

		ASSERT_EQ(lines.size(), 4U);
		EXPECT_EQ(lines[0], "GPU XRay: 24 triangles, 64x64 resolution.");
		EXPECT_TRUE(matchesWithNumbers(lines[1], "GPU grid: 128x128 cells, # index entries.")) << lines[1];
		EXPECT_EQ(lines[2], "GPU XRay prepared successfully.");
		EXPECT_TRUE(matchesWithNumbers(lines[3], "GPU: # ms, readback: # ms.")) << lines[3];
	}

	/* What prepare refuses: silently without shapes or pixels, with one Error for the rest, and before any allocation
	 * for the sizes beyond the device; the analyser stays unprepared and scans nothing. */
	TEST_F(XRayAnalyzerTest, PrepareRefusesWhatItCannotCut)
	{
		const auto cube = closedCube(0.5F);
		auto poisoned = closedCube(0.5F);
		poisoned.vertices()[3].position[1] = std::numeric_limits< float >::quiet_NaN();
		/* Finite corners whose extent is not: the square's size would be infinite. */
		const auto vast = closedCube(3e38F);
		const Shape empty;

		/* Full-square triangles, each binned into every cell: one more than the device's index list can hold. */
		const uint64_t range = m_harness.renderer().device()->physicalDevice()->properties().properties.limits.maxStorageBufferRange;
		Shape crowded;

		for ( const auto & corner : {Vector3{-1, -1, 0}, Vector3{1, -1, 0}, Vector3{1, 1, 0}} )
		{
			Base::VertexFactory::ShapeVertex< float > vertex;
			vertex.position = corner;
			crowded.vertices().push_back(vertex);
		}

		crowded.triangles().resize(range / 4 / (128 * 128) + 1);

		for ( auto & triangle : crowded.triangles() )
		{
			triangle.vertexIndices = {0, 1, 2};
		}

		struct Case
		{
			const char * name;
			std::vector< const Shape * > shapes;
			uint32_t resolution;
			/* The start of the Error; null for a silent refusal. */
			const char * error;
			/* Refused before anything of the resolution's or the list's size is allocated. */
			bool bounded;
		};

		const Case cases[] = {
			{"no shape", {}, 64, nullptr, false},
			{"no pixel", {&cube}, 0, nullptr, false},
			{"no triangle", {&empty}, 64, "Failed to create triangle SSBO !", false},
			{"a NaN vertex", {&cube, &poisoned}, 64, "Shape #1 has a vertex that is not finite once placed (triangle #", true},
			{"a spread beyond the float range", {&vast}, 64, "The placed meshes spread beyond the float range (square of inf", true},
			{"a resolution of 2^20", {&cube}, 1U << 20U, "A resolution of 1048576 needs an output of 137438953472 bytes, beyond the device's storage buffer range of ", true},
			{"an index list beyond the range", {&crowded}, 64, "The grid index list of ", true}
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			m_traces.clear();
			m_analyzer = std::make_unique< XRayAnalyzer >(m_harness.renderer().device(), m_harness.renderer().shaderManager());

			for ( const auto * shape : test.shapes )
			{
				m_analyzer->addShape(*shape, Frame{});
			}

			bool prepared = true;

			/* An output of 2^37 bytes or an index list of the range's size would not fit in 64 MiB. */
			if ( test.bounded && Tests::AddressSpaceLimit::unsupportedReason() == nullptr )
			{
				const Tests::AddressSpaceLimit limit{64ULL << 20U};
				prepared = m_analyzer->prepare(test.resolution);
			}
			else if ( test.bounded && LargestAllocation::supported() )
			{
				const LargestAllocation watch;
				prepared = m_analyzer->prepare(test.resolution);
				/* The hooks saw the refusal's own small allocations, and nothing large. */
				EXPECT_GT(watch.bytes(), 0U);
				EXPECT_LT(watch.bytes(), 64ULL << 20U);
			}
			else
			{
				prepared = m_analyzer->prepare(test.resolution);
			}

			EXPECT_FALSE(prepared);
			EXPECT_FALSE(m_analyzer->isPrepared());
			EXPECT_EQ(m_analyzer->scan(0.5F).width(), 0U);
			EXPECT_TRUE(allSlices(*m_analyzer, 3, true).empty());

			const auto entries = m_traces.entries();

			if ( test.error == nullptr )
			{
				EXPECT_TRUE(entries.empty()) << entries.front().message;

				continue;
			}

			EXPECT_EQ(this->errorsOfTheAnalyzer(), 1U);
			EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&] (const auto & entry) { return entry.severity == Base::Severity::Error && entry.message.starts_with(test.error); }));

			if ( test.bounded )
			{
				/* Refused before the GPU objects: nothing else was logged. */
				EXPECT_EQ(entries.size(), 1U) << entries.back().message;
			}
		}
	}

	/* A failed prepare after a good one leaves the analyser unprepared; the next good one prepares it again. */
	TEST_F(XRayAnalyzerTest, AFailedPrepareUndoesTheLastOne)
	{
		const auto cube = closedCube(0.5F);
		m_analyzer->addShape(cube, Frame{});
		ASSERT_TRUE(m_analyzer->prepare(64));
		EXPECT_EQ(m_analyzer->scan(0.5F).width(), 64U);

		EXPECT_FALSE(m_analyzer->prepare(1U << 20U));
		EXPECT_FALSE(m_analyzer->isPrepared());
		EXPECT_EQ(m_analyzer->scan(0.5F).width(), 0U);

		ASSERT_TRUE(m_analyzer->prepare(32));
		const auto slice = m_analyzer->scan(0.5F);
		ASSERT_EQ(slice.width(), 32U);
		/* The centre pixel is inside the cube. */
		EXPECT_EQ(slice.data()[(16 * 32 + 16) * 4], 255);
	}

	/* A run-time order of the fault layer (the name of its function) and the Error of the slice it makes fail. */
	struct LostDeviceCase
	{
		const char * name;
		const char * order;
		const char * error;
	};

	/* The case's name in the test listing. */
	void
	PrintTo (const LostDeviceCase & lost, std::ostream * stream)
	{
		*stream << lost.name;
	}

	/* The fault layer in this process: its run-time orders lose the device at the slice's submission or wait. */
	class XRayAnalyzerLostDeviceTest : public ::testing::TestWithParam< LostDeviceCase >
	{
		protected:

			static constexpr auto FaultLayerName{"VK_LAYER_OVALIS_fault_injection"};

			void
			SetUp () override
			{
				m_environment.set("VK_ADD_LAYER_PATH", OVALIS_FAULT_LAYER_DIR);
				m_environment.set("VK_INSTANCE_LAYERS", FaultLayerName);
				m_harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"});
				ASSERT_TRUE(m_harness->start());
			}

			void
			TearDown () override
			{
				m_harness.reset();
			}

			Tests::ScopedEnvironment m_environment;
			Tests::TraceCapture m_traces;
			std::unique_ptr< Tests::RendererHarness > m_harness;
	};

	TEST_P(XRayAnalyzerLostDeviceTest, ALostDeviceAtTheSliceGivesAnErrorAndNoSlice)
	{
		const auto & [name, order, error] = GetParam();
		auto * layer = ::dlopen(OVALIS_FAULT_LAYER_DIR "/libVkLayer_ovalis_fault.so", RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(layer, nullptr) << "The fault layer is not loaded in this process.";
		const auto loseDevice = reinterpret_cast< void (*) () >(::dlsym(layer, order));
		ASSERT_NE(loseDevice, nullptr) << order;

		const auto cube = closedCube(0.5F);
		XRayAnalyzer analyzer{m_harness->renderer().device(), m_harness->renderer().shaderManager()};
		analyzer.addShape(cube, Frame{});
		ASSERT_TRUE(analyzer.prepare(64));
		ASSERT_EQ(analyzer.scan(0.5F).width(), 64U);

		loseDevice();
		const auto slice = analyzer.scan(0.5F);
		EXPECT_EQ(slice.width(), 0U);
		EXPECT_TRUE(slice.data().empty());
		EXPECT_TRUE(std::ranges::any_of(m_traces.entries(), [error] (const auto & entry) {
			return entry.severity == Base::Severity::Error && entry.tag == XRayAnalyzer::TracerTag && entry.message == error;
		})) << error;

		/* The device stays lost: scanAll stops before the first slice's callback. */
		uint32_t callbacks = 0;
		analyzer.scanAll(3, [&] (uint32_t, const Pixmap &) { ++callbacks; }, true);
		EXPECT_EQ(callbacks, 0U);

		static_cast< void >(::dlclose(layer));
	}

	INSTANTIATE_TEST_SUITE_P(AtTheSubmissionOrTheWait, XRayAnalyzerLostDeviceTest, ::testing::Values(
		LostDeviceCase{"Submission", "ovalisFaultLoseDeviceAtNextSubmit", "Failed to submit the slice at depth 0 !"},
		LostDeviceCase{"Wait", "ovalisFaultLoseDeviceAtNextWait", "Failed to wait for the slice at depth 0 !"}),
		[] (const ::testing::TestParamInfo< LostDeviceCase > & lost) { return std::string{lost.param.name}; });
}
