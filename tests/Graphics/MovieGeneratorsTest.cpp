/*
 * Checks the generated movies, water normals on flat frames and two caustics patterns on cube
 * frames, by generating small ones and reading their bytes back. Helpers measure the largest
 * channel difference between texels, between pictures and across the edges of a cube. The seam
 * tests hold the differences at a join against those found away from it, so they need no reference
 * picture. The tests that cover the caustics alone run both generators through a table of
 * callables, and two tests compare generation with and without a thread pool byte for byte. A
 * loaded resource takes no second load, so every result that is compared comes from a resource of
 * its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

using Ovl::Base::ThreadPool;
using Ovl::Graphics::CubemapMovieResource;
using Ovl::Graphics::MovieResource;
using Ovl::Resources::Status;
using Pixmap = Ovl::Base::PixelFactory::Pixmap< uint8_t >;

namespace
{
	/* The largest difference of one channel between two RGBA texels. */
	int
	texelDifference (const Pixmap & first, size_t firstTexel, const Pixmap & second, size_t secondTexel)
	{
		int largest = 0;

		for ( size_t channel = 0; channel < 4; ++channel )
		{
			// Bytes are widened to int before the subtraction, so 3 against 250 gives 247
			// whichever comes first, and alpha counts like the colour channels.
			largest = std::max(largest, std::abs(int{first.data()[firstTexel * 4 + channel]} - int{second.data()[secondTexel * 4 + channel]}));
		}

		return largest;
	}

	/* The largest texel difference between two pictures of one size. */
	int
	pictureDifference (const Pixmap & first, const Pixmap & second)
	{
		int largest = 0;

		for ( size_t texel = 0; texel < static_cast< size_t >(first.width()) * first.height(); ++texel )
		{
			largest = std::max(largest, texelDifference(first, texel, second, texel));
		}

		return largest;
	}

	/* The direction a cube texel looks along, by Vulkan's cube face selection (s along the columns,
	 * t down the rows, both in [-1, 1]), and the way back from a direction to a face texel. */
	std::array< float, 3 >
	cubeDirection (size_t face, float s, float t)
	{
		// The component along the face's own axis stays at 1 or -1 whatever s and t are. Values
		// beyond that range therefore give a direction in which another axis is largest, which is
		// how a step past an edge ends up on the neighbouring face.
		switch ( face )
		{
			case 0 : return {1.0F, -t, -s};
			case 1 : return {-1.0F, -t, s};
			case 2 : return {s, 1.0F, t};
			case 3 : return {s, -1.0F, -t};
			case 4 : return {s, -t, 1.0F};
			default : return {-s, -t, -1.0F};
		}
	}

	// A texel's place on the cube, with faces numbered as in cubeDirection and the row before the
	// column.
	struct CubeTexel
	{
		size_t face;
		uint32_t row;
		uint32_t column;
	};

	CubeTexel
	cubeTexelOf (const std::array< float, 3 > & direction, uint32_t size)
	{
		// Inverse of cubeDirection. With a size of 4, column 3 of face 0 has s = 0.75 and the step
		// beyond it s = 1.25. The direction is then (1, -t, -1.25): z is the largest and negative,
		// so the face is 5, s is -1 / 1.25 = -0.8, and the column is (-0.4 + 0.5) × 4 = 0.4,
		// truncated to 0.
		const auto [x, y, z] = direction;
		const auto ax = std::abs(x);
		const auto ay = std::abs(y);
		const auto az = std::abs(z);
		size_t face = 0;
		float major = 0.0F;
		float s = 0.0F;
		float t = 0.0F;

		// On a tie x wins over y and y over z, so a direction exactly along an edge or a corner
		// still gives one face.
		if ( ax >= ay && ax >= az )
		{
			face = x > 0.0F ? 0 : 1;
			major = ax;
			s = x > 0.0F ? -z : z;
			t = -y;
		}
		else if ( ay >= az )
		{
			face = y > 0.0F ? 2 : 3;
			major = ay;
			s = x;
			t = y > 0.0F ? z : -z;
		}
		else
		{
			face = z > 0.0F ? 4 : 5;
			major = az;
			s = z > 0.0F ? x : -x;
			t = -y;
		}

		const auto texel = [size] (float coordinate) {
			// Maps [-1, 1] onto the texel indices. A coordinate of exactly 1 would give size, one
			// past the last texel, so it is held to size - 1. Negative results are raised to 0
			// before the cast, since converting a float of -1 or less to an unsigned integer is
			// undefined.
			return std::min(size - 1, static_cast< uint32_t >(std::max(0.0F, (coordinate / 2.0F + 0.5F) * static_cast< float >(size))));
		};

		return {face, texel(t / major), texel(s / major)};
	}

	/* Over every face of one frame: the largest difference between texels that touch inside a face, and across the
	 * cube's edges (each border texel against the texel one step beyond its edge, on the neighbouring face). */
	struct CubeSeams
	{
		int interior{0};
		int edges{0};
	};

	CubeSeams
	measureCubeSeams (const CubemapMovieResource & movie, uint64_t frame)
	{
		// Face 0 gives the side for all six faces, which rests on the faces of a frame being
		// square and of one size.
		const auto size = movie.data(frame, 0).width();
		CubeSeams seams;

		for ( size_t face = 0; face < 6; ++face )
		{
			const auto & pixmap = movie.data(frame, face);

			for ( uint32_t row = 0; row < size; ++row )
			{
				for ( uint32_t column = 0; column < size; ++column )
				{
					const auto texel = static_cast< size_t >(row) * size + column;

					if ( column + 1 < size )
					{
						seams.interior = std::max(seams.interior, texelDifference(pixmap, texel, pixmap, texel + 1));
					}

					if ( row + 1 < size )
					{
						seams.interior = std::max(seams.interior, texelDifference(pixmap, texel, pixmap, texel + size));
					}

					if ( row != 0 && column != 0 && row + 1 != size && column + 1 != size )
					{
						continue;
					}

					/* One texel beyond each edge this texel lies on. */
					const auto step = 2.0F / static_cast< float >(size);
					// These are texel centres: with a size of 4 the step is 0.5, column 0 lies at
					// -0.75 and column 3 at 0.75, so one step further out is -1.25 or 1.25,
					// outside the face.
					const auto s = (static_cast< float >(column) + 0.5F) * step - 1.0F;
					const auto t = (static_cast< float >(row) + 0.5F) * step - 1.0F;
					std::vector< std::array< float, 2 > > beyond;

					// Only one coordinate steps out at a time. A corner texel gets one entry for
					// each of its edges, and the diagonal beyond the corner, where three faces
					// meet, is never sampled.
					if ( column == 0 ) { beyond.push_back({s - step, t}); }
					if ( column + 1 == size ) { beyond.push_back({s + step, t}); }
					if ( row == 0 ) { beyond.push_back({s, t - step}); }
					if ( row + 1 == size ) { beyond.push_back({s, t + step}); }

					for ( const auto & [outS, outT] : beyond )
					{
						const auto neighbour = cubeTexelOf(cubeDirection(face, outS, outT), size);
						// A mapping error that stayed on the same face would compare the face with
						// itself and hide a seam. The failure is recorded without stopping the
						// walk.
						EXPECT_NE(neighbour.face, face) << "one step beyond an edge lies on another face";
						seams.edges = std::max(seams.edges, texelDifference(pixmap, texel, movie.data(frame, neighbour.face), static_cast< size_t >(neighbour.row) * size + neighbour.column));
					}
				}
			}
		}

		return seams;
	}
}

TEST(MovieGeneratorsTest, AParameterOfZeroIsRefusedBeforeAnythingChanges)
{
	Ovl::Tests::ResourceProviderDouble provider;

	struct Case
	{
		const char * what;
		uint32_t size;
		uint32_t frameCount;
		uint32_t frameDuration;
		uint32_t octaves;
	};

	/* The Voronoi caustics have no octaves: the last case is theirs to accept. */
	const std::vector< Case > cases{{"size 0", 0, 3, 33, 2}, {"no frame", 4, 0, 33, 2}, {"duration 0", 4, 3, 0, 2}, {"octaves 0", 4, 3, 33, 0}};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::TraceCapture capture;
		const auto errors = [&capture] (const char * tag, const char * message) { return capture.count(Ovl::Base::Severity::Error, tag, message); };

		MovieResource water{provider, "Water"};
		EXPECT_FALSE(water.loadWaterNormals(testCase.size, testCase.frameCount, testCase.frameDuration, 4.0F, 7, testCase.octaves, 0.5F, 1.0F, nullptr)) << testCase.what;
		EXPECT_EQ(errors("MovieResource", "Invalid parameters for water normals generation !"), 1U) << testCase.what;
		// Unloaded, unlike Failed, leaves the resource open to a later load, which the next call
		// relies on.
		EXPECT_EQ(water.status(), Status::Unloaded) << testCase.what << ": no enqueuing";
		EXPECT_EQ(water.frameCount(), 0U) << testCase.what;

		/* Still free for a load. */
		EXPECT_TRUE(water.loadWaterNormals(4, 2, 33, 4.0F, 7, 1, 0.5F, 1.0F, nullptr)) << testCase.what;
		EXPECT_EQ(water.frameCount(), 2U) << testCase.what;

		CubemapMovieResource refractive{provider, "Refractive"};
		EXPECT_FALSE(refractive.loadRefractiveCaustics(testCase.size, testCase.frameCount, testCase.frameDuration, 2.0F, 3, testCase.octaves, 0.0F, 1.0F, nullptr)) << testCase.what;
		EXPECT_EQ(errors("CubemapMovieResource", "Invalid parameters for refractive caustics generation !"), 1U) << testCase.what;
		EXPECT_EQ(refractive.status(), Status::Unloaded) << testCase.what;
		EXPECT_EQ(refractive.frameCount(), 0U) << testCase.what;

		// This turns the caustics expectations around for the last case: its size of 4, 3 frames
		// and duration of 33 are all valid there, so it loads 3 frames and logs no error.
		const bool octavesOnly = testCase.octaves == 0;
		CubemapMovieResource caustics{provider, "Caustics"};
		EXPECT_EQ(caustics.loadCaustics(testCase.size, testCase.frameCount, testCase.frameDuration, 2.0F, 3, 0.0F, 1.0F, nullptr), octavesOnly) << testCase.what;
		EXPECT_EQ(errors("CubemapMovieResource", "Invalid parameters for caustics generation !"), octavesOnly ? 0U : 1U) << testCase.what;
		EXPECT_EQ(caustics.status(), octavesOnly ? Status::Loaded : Status::Unloaded) << testCase.what;
		EXPECT_EQ(caustics.frameCount(), octavesOnly ? 3U : 0U) << testCase.what;
	}

	/* One load per resource, generated or not. */
	MovieResource loaded{provider, "Loaded"};
	ASSERT_TRUE(loaded.load());
	EXPECT_FALSE(loaded.loadWaterNormals(4, 2, 33, 4.0F, 7, 1, 0.5F, 1.0F, nullptr));
	EXPECT_EQ(loaded.frameCount(), 5U) << "the default frames stay";

	CubemapMovieResource loadedCube{provider, "LoadedCube"};
	ASSERT_TRUE(loadedCube.loadCaustics(4, 2, 10, 2.0F, 3, 0.0F, 1.0F, nullptr));
	// The size of 8 and the 4 frames differ from the 4 and 2 of the first load, so the checks that
	// follow would notice replaced content.
	EXPECT_FALSE(loadedCube.loadRefractiveCaustics(8, 4, 10, 2.0F, 3, 2, 0.0F, 1.0F, nullptr));
	EXPECT_EQ(loadedCube.frameCount(), 2U);
	EXPECT_EQ(loadedCube.data(0, 0).width(), 4U);
}

TEST(MovieGeneratorsTest, FlatWaterIsTheUpNormalEverywhere)
{
	Ovl::Tests::ResourceProviderDouble provider;
	MovieResource movie{provider, "Still"};
	// With a strength of 0 the waves tilt nothing, and the normal stays (0, 0, 1).
	ASSERT_TRUE(movie.loadWaterNormals(16, 3, 40, 4.0F, 11, 3, 0.5F, 0.0F, nullptr));
	EXPECT_EQ(movie.status(), Status::Loaded);
	ASSERT_EQ(movie.frameCount(), 3U);
	EXPECT_EQ(movie.duration(), 120U);
	EXPECT_EQ(movie.frameIndexAt(41), 1U);

	/* (0.5, 0.5, 1, 1) in bytes: 0.5 × 255 + 0.5 truncated is 128. */
	for ( uint64_t frame = 0; frame < movie.frameCount(); ++frame )
	{
		const auto & picture = movie.data(frame);
		ASSERT_EQ(picture.width(), 16U);
		ASSERT_EQ(picture.height(), 16U);
		ASSERT_EQ(picture.channelCount(), 4U);

		for ( size_t texel = 0; texel < 16 * 16; ++texel )
		{
			const std::array< uint8_t, 4 > got{picture.data()[texel * 4], picture.data()[texel * 4 + 1], picture.data()[texel * 4 + 2], picture.data()[texel * 4 + 3]};
			ASSERT_EQ(got, (std::array< uint8_t, 4 >{128, 128, 255, 255})) << "frame " << frame << ", texel " << texel;
		}
	}
}

TEST(MovieGeneratorsTest, WaterNormalsAreUnitNormalsAndTheSameWithOrWithoutAPool)
{
	Ovl::Tests::ResourceProviderDouble provider;
	ThreadPool pool{4};

	MovieResource alone{provider, "Alone"};
	MovieResource pooled{provider, "Pooled"};
	ASSERT_TRUE(alone.loadWaterNormals(48, 9, 33, 3.0F, 1234, 4, 0.5F, 3.0F, nullptr));
	ASSERT_TRUE(pooled.loadWaterNormals(48, 9, 33, 3.0F, 1234, 4, 0.5F, 3.0F, &pool));

	size_t tilted = 0;

	for ( uint64_t frame = 0; frame < 9; ++frame )
	{
		// Compared without tolerance: how the work is shared among threads must not change a
		// single rounding.
		ASSERT_EQ(alone.data(frame).data(), pooled.data(frame).data()) << "frame " << frame;

		const auto & bytes = alone.data(frame).data();

		for ( size_t texel = 0; texel < 48 * 48; ++texel )
		{
			// Undoes the encoding into bytes. Zero is stored as 128 and comes back as about 0.004,
			// so the length below can only be close to 1.
			const auto component = [&bytes, texel] (size_t channel) { return static_cast< float >(bytes[texel * 4 + channel]) / 255.0F * 2.0F - 1.0F; };
			const auto length = std::sqrt(component(0) * component(0) + component(1) * component(1) + component(2) * component(2));
			ASSERT_NEAR(length, 1.0F, 0.02F) << "frame " << frame << ", texel " << texel << ": a unit normal within 8 bits";
			ASSERT_GT(component(2), 0.0F) << "facing up";
			ASSERT_EQ(bytes[texel * 4 + 3], 255);
			tilted += component(2) < 0.95F ? 1 : 0;
		}
	}

	// Out of 20736 texels, more than 2073 must be tilted. Flat water would pass every check in the
	// loop and fail only here.
	EXPECT_GT(tilted, 9U * 48U * 48U / 10U) << "a strength of 3 tilts the normals";

	/* Other seeds make other water. */
	MovieResource other{provider, "Other"};
	ASSERT_TRUE(other.loadWaterNormals(48, 9, 33, 3.0F, 99, 4, 0.5F, 3.0F, &pool));
	EXPECT_NE(other.data(0).data(), alone.data(0).data());
}

TEST(MovieGeneratorsTest, WaterNormalsTileAndLoopWithoutASeam)
{
	Ovl::Tests::ResourceProviderDouble provider;
	ThreadPool pool{4};
	// Both have to be constants: double{Size * Frames} below converts an unsigned value inside
	// braces, which is allowed only for a constant that a double holds exactly.
	constexpr uint32_t Size = 64;
	constexpr uint32_t Frames = 16;

	MovieResource movie{provider, "Sea"};
	ASSERT_TRUE(movie.loadWaterNormals(Size, Frames, 33, 4.0F, 42, 3, 0.5F, 2.0F, &pool));

	/* Per boundary between two columns (or rows), the largest and the mean texel difference across it, over every
	 * frame; the last boundary is the wrap. */
	std::vector< int > columnLargest(Size, 0);
	std::vector< int > rowLargest(Size, 0);
	std::vector< double > columnMean(Size, 0.0);
	std::vector< double > rowMean(Size, 0.0);

	for ( uint64_t frame = 0; frame < Frames; ++frame )
	{
		const auto & picture = movie.data(frame);

		for ( uint32_t row = 0; row < Size; ++row )
		{
			for ( uint32_t column = 0; column < Size; ++column )
			{
				const size_t texel = static_cast< size_t >(row) * Size + column;
				// Boundary i lies between i and i + 1. The modulo pairs column 63 with column 0,
				// so the wrap is measured like the other boundaries.
				const auto right = texelDifference(picture, texel, picture, static_cast< size_t >(row) * Size + (column + 1) % Size);
				const auto below = texelDifference(picture, texel, picture, static_cast< size_t >((row + 1) % Size) * Size + column);
				columnLargest[column] = std::max(columnLargest[column], right);
				rowLargest[row] = std::max(rowLargest[row], below);
				// Each boundary is crossed once per row and frame, 64 × 16 = 1024 samples, so
				// summing the shares gives the mean directly.
				columnMean[column] += right / double{Size * Frames};
				rowMean[row] += below / double{Size * Frames};
			}
		}
	}

	/* Across the wrap itself, the largest difference is no larger than inside the tile. A seam in the heights shows
	 * most in the normals on both sides of the wrap, which take their slopes across it: on average, the boundaries
	 * around the wrap differ no more than their neighbours a few texels inside (within a quarter: the field's
	 * roughness varies across the tile). */
	for ( const auto & [what, largest, mean] : {std::tuple{"columns", &columnLargest, &columnMean}, std::tuple{"rows", &rowLargest, &rowMean}} )
	{
		const auto interiorLargest = *std::max_element(largest->begin(), largest->end() - 1);
		// A flat picture would satisfy the comparison after this one with 0 against 0.
		EXPECT_GT(interiorLargest, 0) << what;
		EXPECT_LE(largest->back(), interiorLargest) << what << ": across the wrap";

		double aroundWrap = 0.0;
		double nearby = 0.0;

		// Boundary 63 is the wrap; 62 and 0 are the ones just before and after it, each touching a
		// normal whose slope is taken across the wrap.
		for ( const auto boundary : {Size - 2, Size - 1, 0U} )
		{
			aroundWrap = std::max(aroundWrap, (*mean)[boundary]);
		}

		// The reference boundaries are 1 to 4 and 58 to 61, the four on each side next to the
		// group above.
		for ( const auto boundary : {1U, 2U, 3U, 4U, Size - 6, Size - 5, Size - 4, Size - 3} )
		{
			nearby = std::max(nearby, (*mean)[boundary]);
		}

		EXPECT_LE(aroundWrap, nearby * 1.25) << what << ": around the wrap, on average";
	}

	int consecutive = 0;
	int smallestStep = 255;

	for ( uint64_t frame = 0; frame + 1 < Frames; ++frame )
	{
		const auto step = pictureDifference(movie.data(frame), movie.data(frame + 1));
		consecutive = std::max(consecutive, step);
		smallestStep = std::min(smallestStep, step);
	}

	const auto loopStep = pictureDifference(movie.data(Frames - 1), movie.data(0));
	EXPECT_LE(loopStep, consecutive) << "the last frame flows into the first as any frame into the next";
	// A last frame equal to the first would make the loop step 0 and fail, provided the other
	// steps all change something. The factor of 2 lets the loop step be as small as half the
	// smallest of the others.
	EXPECT_GE(loopStep * 2, smallestStep) << "and it is a step, not a repeated frame";
}

TEST(MovieGeneratorsTest, CausticsStayBetweenTheirBrightnesses)
{
	Ovl::Tests::ResourceProviderDouble provider;

	struct Case
	{
		const char * what;
		float base;
		float peak;
		uint8_t lowest;
		uint8_t highest;
		bool uniform;
	};

	/* Grey levels in bytes: g × 255 + 0.5 truncated. */
	const std::vector< Case > cases{
		{"from 0.2 to 1", 0.2F, 1.0F, 51, 255, false},
		{"one level", 0.6F, 0.6F, 153, 153, true},
		{"levels past 1 are clamped", 1.5F, 2.0F, 255, 255, true},
	};

	// The generators take different parameters, so each is wrapped in a callable of one signature
	// that leaves only the brightness range to vary.
	const std::vector< std::pair< const char *, std::function< bool (CubemapMovieResource &, float, float) > > > generators{
		{"caustics", [] (CubemapMovieResource & movie, float base, float peak) { return movie.loadCaustics(24, 3, 50, 3.0F, 5, base, peak, nullptr); }},
		{"refractive caustics", [] (CubemapMovieResource & movie, float base, float peak) { return movie.loadRefractiveCaustics(24, 3, 50, 1.5F, 5, 3, base, peak, nullptr); }},
	};

	for ( const auto & [generator, run] : generators )
	{
		for ( const auto & testCase : cases )
		{
			const auto what = std::string{generator} + ", " + testCase.what;
			CubemapMovieResource movie{provider, "Light"};
			ASSERT_TRUE(run(movie, testCase.base, testCase.peak)) << what;
			ASSERT_EQ(movie.frameCount(), 3U) << what;
			EXPECT_EQ(movie.duration(), 150U) << what;

			uint8_t lowest = 255;
			uint8_t highest = 0;

			for ( uint64_t frame = 0; frame < 3; ++frame )
			{
				for ( uint64_t face = 0; face < 6; ++face )
				{
					const auto & pixmap = movie.data(frame, face);
					ASSERT_EQ(pixmap.width(), 24U) << what;
					ASSERT_EQ(pixmap.channelCount(), 4U) << what;

					for ( size_t texel = 0; texel < 24 * 24; ++texel )
					{
						const auto * bytes = pixmap.data().data() + texel * 4;
						ASSERT_TRUE(bytes[0] == bytes[1] && bytes[1] == bytes[2] && bytes[3] == 255) << what << ": opaque grey";
						lowest = std::min(lowest, bytes[0]);
						highest = std::max(highest, bytes[0]);
					}
				}
			}

			// A pattern sampled at 24 × 24 need not reach its darkest or brightest value, so the
			// limits are only bounds here.
			EXPECT_GE(lowest, testCase.lowest) << what;
			EXPECT_LE(highest, testCase.highest) << what;

			if ( testCase.uniform )
			{
				EXPECT_EQ(lowest, testCase.lowest) << what;
				EXPECT_EQ(highest, testCase.highest) << what;
			}
			else
			{
				// The bytes are promoted to int, so the difference cannot wrap. It must exceed 60
				// out of the 204 possible between 51 and 255.
				EXPECT_GT(highest - lowest, 60) << what << ": a pattern, not a flat grey";
			}
		}
	}
}

TEST(MovieGeneratorsTest, CausticsJoinAcrossTheCubeEdgesAndDoNotDependOnThePool)
{
	Ovl::Tests::ResourceProviderDouble provider;
	ThreadPool pool{4};

	const std::vector< std::pair< const char *, std::function< bool (CubemapMovieResource &, ThreadPool *) > > > generators{
		{"caustics", [] (CubemapMovieResource & movie, ThreadPool * threadPool) { return movie.loadCaustics(64, 4, 40, 2.0F, 17, 0.0F, 1.0F, threadPool); }},
		{"refractive caustics", [] (CubemapMovieResource & movie, ThreadPool * threadPool) { return movie.loadRefractiveCaustics(64, 4, 40, 1.5F, 17, 4, 0.0F, 1.0F, threadPool); }},
	};

	for ( const auto & [generator, run] : generators )
	{
		CubemapMovieResource alone{provider, "Alone"};
		CubemapMovieResource pooled{provider, "Pooled"};
		ASSERT_TRUE(run(alone, nullptr)) << generator;
		ASSERT_TRUE(run(pooled, &pool)) << generator;
		EXPECT_EQ(pooled.status(), Status::Loaded) << generator;

		for ( uint64_t frame = 0; frame < 4; ++frame )
		{
			for ( uint64_t face = 0; face < 6; ++face )
			{
				ASSERT_EQ(alone.data(frame, face).data(), pooled.data(frame, face).data()) << generator << ", frame " << frame << ", face " << face;
			}

			// Measuring one movie is enough, because the assertion above has shown the other to be
			// identical.
			const auto seams = measureCubeSeams(alone, frame);
			// Without contrast inside the faces, the edge check would hold for a flat grey as
			// well.
			EXPECT_GT(seams.interior, 0) << generator;
			EXPECT_LE(seams.edges, seams.interior) << generator << ", frame " << frame << ": texels across an edge differ no more than neighbours inside a face";
		}

		EXPECT_NE(alone.data(0, 0).data(), alone.data(1, 0).data()) << generator << ": the pattern drifts from frame to frame";
	}
}

TEST(MovieGeneratorsTest, FacesThatCannotBeHadFailTheCausticsBeforeAnyPixelIsWritten)
{
	Ovl::Tests::ResourceProviderDouble provider;
	ThreadPool pool{4};

	/* 65536² texels is one more than a pixmap can address: every face is refused without allocating, and no band may
	 * then write into one. */
	constexpr uint32_t Unaddressable{65536};

	// Each entry holds a name, the expected message and the call. The callables read Unaddressable
	// without capturing it, which works because it is a constant.
	const std::vector< std::tuple< const char *, const char *, std::function< bool (CubemapMovieResource &, ThreadPool *) > > > generators{
		{"caustics", "Unable to initialize pixmap for caustics frame #0, face #0 !", [] (CubemapMovieResource & movie, ThreadPool * threadPool) { return movie.loadCaustics(Unaddressable, 2, 40, 2.0F, 17, 0.0F, 1.0F, threadPool); }},
		{"refractive caustics", "Unable to initialize pixmap for refractive caustics frame #0, face #0 !", [] (CubemapMovieResource & movie, ThreadPool * threadPool) { return movie.loadRefractiveCaustics(Unaddressable, 2, 40, 1.5F, 17, 2, 0.0F, 1.0F, threadPool); }},
	};

	for ( const auto & [generator, message, run] : generators )
	{
		// The cast gives the list one element type; a bare nullptr next to a ThreadPool pointer
		// would leave it without one to deduce.
		for ( auto * threadPool : {static_cast< ThreadPool * >(nullptr), &pool} )
		{
			const std::string what = std::string{generator} + (threadPool != nullptr ? " on the pool" : " on the calling thread");
			Ovl::Tests::TraceCapture capture;
			CubemapMovieResource movie{provider, "Unaddressable"};

			EXPECT_FALSE(run(movie, threadPool)) << what;
			// Failed, not Unloaded as with a parameter of zero: these arguments pass the parameter
			// checks and the load fails later, at the faces.
			EXPECT_EQ(movie.status(), Status::Failed) << what;
			// Two frames of six faces make 12 faces that cannot be had, yet exactly one such
			// message is expected, whether or not a pool shares the work.
			EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "CubemapMovieResource", message), 1U) << what << ": one message, naming the first face";
		}
	}
}

TEST(MovieGeneratorsTest, EveryRowOfEveryCausticsFaceIsWrittenWhateverItsSize)
{
	Ovl::Tests::ResourceProviderDouble provider;
	ThreadPool pool{4};

	/* One grey level everywhere (0.6 is byte 153): a row no band covers keeps the black it was sized with. The sides
	 * split into four bands unevenly, or into fewer bands than four. */
	const std::vector< uint32_t > sizes{1, 3, 5, 7, 10};

	// Equal base and peak take the pattern out of the result, so every texel has a known value at
	// any size.
	const std::vector< std::pair< const char *, std::function< bool (CubemapMovieResource &, uint32_t, ThreadPool *) > > > generators{
		{"caustics", [] (CubemapMovieResource & movie, uint32_t size, ThreadPool * threadPool) { return movie.loadCaustics(size, 3, 40, 2.0F, 17, 0.6F, 0.6F, threadPool); }},
		{"refractive caustics", [] (CubemapMovieResource & movie, uint32_t size, ThreadPool * threadPool) { return movie.loadRefractiveCaustics(size, 3, 40, 1.5F, 17, 2, 0.6F, 0.6F, threadPool); }},
	};

	for ( const auto & [generator, run] : generators )
	{
		for ( const auto size : sizes )
		{
			for ( auto * threadPool : {static_cast< ThreadPool * >(nullptr), &pool} )
			{
				const auto what = std::string{generator} + ", " + std::to_string(size) + "², " + (threadPool != nullptr ? "pool" : "calling thread");
				CubemapMovieResource movie{provider, "Flat"};
				ASSERT_TRUE(run(movie, size, threadPool)) << what;

				for ( uint64_t frame = 0; frame < 3; ++frame )
				{
					for ( uint64_t face = 0; face < 6; ++face )
					{
						const auto & pixmap = movie.data(frame, face);
						ASSERT_EQ(pixmap.width(), size) << what;
						ASSERT_EQ(pixmap.height(), size) << what;
						// The marked area is checked apart from the bytes, since pixels could be
						// right in memory and still not be marked.
						ASSERT_EQ(pixmap.updatedArea().width(), size) << what << ": the whole face is marked for upload";
						ASSERT_EQ(pixmap.updatedArea().height(), size) << what;

						for ( size_t texel = 0; texel < static_cast< size_t >(size) * size; ++texel )
						{
							const auto * bytes = pixmap.data().data() + texel * 4;
							ASSERT_EQ((std::array< uint8_t, 4 >{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array< uint8_t, 4 >{153, 153, 153, 255})) << what << ", frame " << frame << ", face " << face << ", row " << texel / size;
						}
					}
				}
			}
		}
	}
}
