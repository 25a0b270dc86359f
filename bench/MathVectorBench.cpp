/* Vector, matrix and quaternion operations of the engine against GLM on the same inputs.
 * Each pair of benchmarks runs over the same 1024 random values in the same loop; compare the times per pair.
 * On a shared machine, interleave and repeat the runs and compare medians:
 *   --benchmark_repetitions=9 --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true */

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Quaternion.hpp"
#include "Base/Math/Vector.hpp"

namespace
{
	using Vector3 = Ovl::Base::Math::Vector< 3, float >;
	using Vector4 = Ovl::Base::Math::Vector< 4, float >;
	using Matrix4 = Ovl::Base::Math::Matrix< 4, float >;
	using Quaternion = Ovl::Base::Math::Quaternion< float >;

	// Number of entries in each input array. Benchmarks that combine neighbours perform 1023
	// operations per iteration and the others 1024; the reported time is for that whole pass, not
	// for one operation.
	constexpr size_t Count{1024};

	// Parallel arrays: the same index holds the same value in the engine's type and in GLM's. An
	// entry added to one side needs its counterpart on the other, or the paired benchmarks stop
	// working on equal data.
	struct Inputs
	{
		std::vector< Vector3 > vectors;
		std::vector< Vector4 > vectors4;
		std::vector< Matrix4 > matrices;
		std::vector< Quaternion > quaternions;
		std::vector< glm::vec3 > glmVectors;
		std::vector< glm::vec4 > glmVectors4;
		std::vector< glm::mat4 > glmMatrices;
		std::vector< glm::quat > glmQuaternions;

		Inputs ()
		{
			// A fixed seed gives the same inputs in every run. All values come from this one
			// sequence, so an extra draw anywhere in the loop changes everything generated after
			// it.
			std::mt19937 engine{7};
			std::uniform_real_distribution< float > value{-10.0F, 10.0F};

			for ( size_t index = 0; index < Count; ++index )
			{
				// Braces evaluate their elements from left to right, so x, y and z take
				// consecutive draws in that order.
				const Vector3 v{value(engine), value(engine), value(engine)};
				vectors.push_back(v);
				glmVectors.emplace_back(v.x(), v.y(), v.z());

				const Vector4 v4{value(engine), value(engine), value(engine), value(engine)};
				vectors4.push_back(v4);
				glmVectors4.emplace_back(v4.x(), v4.y(), v4.z(), v4.w());

				// The rightmost factor acts first on a column vector: scale, then rotate, then
				// translate. The three scale factors differ, so the matrix is not a plain rigid
				// transform.
				Matrix4 m = Matrix4::translation(v) * Matrix4::rotation(value(engine), v.normalized()) * Matrix4::scaling({1.5F, 0.5F, 2.0F});
				// One element is overwritten with a value between -0.1 and 0.1. This must happen
				// before the GLM copy below is taken, so that both libraries get the altered
				// matrix.
				m(3, 0) = value(engine) * 0.01F;
				matrices.push_back(m);
				// Left without initial values; the loop below writes all 16 elements.
				glm::mat4 g;
				for ( size_t element = 0; element < 16; ++element )
				{
					// GLM indexes the column first and then the row. Element 6, for example, goes
					// to column 6 / 4 = 1 and row 6 % 4 = 2, so the linear index is taken to run
					// down the columns.
					g[static_cast< glm::length_t >(element / 4)][static_cast< glm::length_t >(element % 4)] = m[element];
				}
				glmMatrices.push_back(g);

				// The axis is normalized because the drawn vector has arbitrary length; the angle
				// is a fresh draw between -10 and 10.
				const auto q = Quaternion::fromAxisAngle(value(engine), v.normalized());
				quaternions.push_back(q);
				// This GLM constructor takes w first, then x, y and z. Passing x first would still
				// compile but give GLM a different rotation.
				glmQuaternions.emplace_back(q.w(), q.x(), q.y(), q.z());
			}
		}
	};

	const Inputs &
	inputs ()
	{
		// Filled on the first call and shared by all benchmarks. Each one binds the reference
		// before its loop, so generating the data is not timed.
		static const Inputs data;

		return data;
	}

	void
	VectorCross_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			// Each vector is combined with its successor, so the loop stops at index 1022 to keep
			// index + 1 within the array.
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// Handing each result to DoNotOptimize keeps the compiler from dropping the
				// computation, whose value nothing else uses.
				benchmark::DoNotOptimize(Vector3::crossProduct(in.vectors[index], in.vectors[index + 1]));
			}
		}
	}

	void
	VectorCross_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::cross(in.glmVectors[index], in.glmVectors[index + 1]));
			}
		}
	}

	void
	VectorDot_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			// The dot products are added up and only the total is kept alive, so the time also
			// includes a chain of additions in which each depends on the one before.
			float sum = 0.0F;
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				sum += Vector3::dotProduct(in.vectors[index], in.vectors[index + 1]);
			}
			benchmark::DoNotOptimize(sum);
		}
	}

	void
	VectorDot_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			// The same summation as in the engine's version, so the cost of the additions weighs
			// on both sides alike.
			float sum = 0.0F;
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				sum += glm::dot(in.glmVectors[index], in.glmVectors[index + 1]);
			}
			benchmark::DoNotOptimize(sum);
		}
	}

	void
	VectorNormalize_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			// One operand per operation, so all 1024 entries are used.
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(in.vectors[index].normalized());
			}
		}
	}

	void
	VectorNormalize_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::normalize(in.glmVectors[index]));
			}
		}
	}

	void
	VectorMultiplyAdd_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// Four-component vectors: the first is scaled by 0.5 and its successor is added,
				// as two separate operators rather than one combined call.
				benchmark::DoNotOptimize(in.vectors4[index] * 0.5F + in.vectors4[index + 1]);
			}
		}
	}

	void
	VectorMultiplyAdd_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				benchmark::DoNotOptimize(in.glmVectors4[index] * 0.5F + in.glmVectors4[index + 1]);
			}
		}
	}

	void
	MatrixProduct_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// Products are independent of each other: none feeds the next, so values cannot
				// grow from one step to the next.
				benchmark::DoNotOptimize(in.matrices[index] * in.matrices[index + 1]);
			}
		}
	}

	void
	MatrixProduct_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				benchmark::DoNotOptimize(in.glmMatrices[index] * in.glmMatrices[index + 1]);
			}
		}
	}

	void
	MatrixVector_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				// The matrix and the vector of the same index are combined, so no neighbour is
				// needed and the loop covers all entries.
				benchmark::DoNotOptimize(in.matrices[index] * in.vectors4[index]);
			}
		}
	}

	void
	MatrixVector_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(in.glmMatrices[index] * in.glmVectors4[index]);
			}
		}
	}

	void
	MatrixDeterminant_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				// The result is a single scalar, consumed per matrix instead of being summed as in
				// the dot product benchmarks.
				benchmark::DoNotOptimize(in.matrices[index].determinant());
			}
		}
	}

	void
	MatrixDeterminant_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::determinant(in.glmMatrices[index]));
			}
		}
	}

	void
	MatrixInverse_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				// The inputs stay const and the inverse is returned as a new value, so every
				// iteration inverts the same matrices.
				benchmark::DoNotOptimize(in.matrices[index].inverse());
			}
		}
	}

	void
	MatrixInverse_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::inverse(in.glmMatrices[index]));
			}
		}
	}

	void
	MatrixTranspose_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(in.matrices[index].transposed());
			}
		}
	}

	void
	MatrixTranspose_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::transpose(in.glmMatrices[index]));
			}
		}
	}

	void
	MatrixLookAt_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		// Created before the loop, so only the view matrix is timed.
		const Vector3 up{0.0F, 1.0F, 0.0F};
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// Consecutive random vectors serve as eye and target, with the same up vector for
				// all of them.
				benchmark::DoNotOptimize(Matrix4::lookAt(in.vectors[index], in.vectors[index + 1], up));
			}
		}
	}

	void
	MatrixLookAt_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		const glm::vec3 up{0.0F, 1.0F, 0.0F};
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// The right-handed variant is named explicitly; plain glm::lookAt picks its
				// handedness from GLM's configuration macros.
				benchmark::DoNotOptimize(glm::lookAtRH(in.glmVectors[index], in.glmVectors[index + 1], up));
			}
		}
	}

	void
	QuaternionToMatrix_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				// Produces a 4 x 4 matrix, matched on the other side by mat4_cast; mat3_cast would
				// fill fewer elements and make the pair unequal.
				benchmark::DoNotOptimize(in.quaternions[index].toMatrix4());
			}
		}
	}

	void
	QuaternionToMatrix_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index < Count; ++index )
			{
				benchmark::DoNotOptimize(glm::mat4_cast(in.glmQuaternions[index]));
			}
		}
	}

	void
	QuaternionSlerp_Ovalis (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// The factor 0.3 is the same as in the GLM call, while the fourth argument has no
				// counterpart there.
				benchmark::DoNotOptimize(Quaternion::slerp(in.quaternions[index], in.quaternions[index + 1], 0.3F, 0.05F));
			}
		}
	}

	void
	QuaternionSlerp_GLM (benchmark::State & state)
	{
		const auto & in = inputs();
		for ( auto _ : state )
		{
			for ( size_t index = 0; index + 1 < Count; ++index )
			{
				// GLM negates one quaternion when the dot product is negative, to take the shorter
				// way round, and falls back to linear interpolation when the two are almost
				// parallel.
				benchmark::DoNotOptimize(glm::slerp(in.glmQuaternions[index], in.glmQuaternions[index + 1], 0.3F));
			}
		}
	}
}

// Registration order is the default run order, so the two sides of a pair appear next to each
// other in the report. A new benchmark needs its own line here to run.
BENCHMARK(VectorCross_Ovalis);
BENCHMARK(VectorCross_GLM);
BENCHMARK(VectorDot_Ovalis);
BENCHMARK(VectorDot_GLM);
BENCHMARK(VectorNormalize_Ovalis);
BENCHMARK(VectorNormalize_GLM);
BENCHMARK(VectorMultiplyAdd_Ovalis);
BENCHMARK(VectorMultiplyAdd_GLM);
BENCHMARK(MatrixProduct_Ovalis);
BENCHMARK(MatrixProduct_GLM);
BENCHMARK(MatrixVector_Ovalis);
BENCHMARK(MatrixVector_GLM);
BENCHMARK(MatrixDeterminant_Ovalis);
BENCHMARK(MatrixDeterminant_GLM);
BENCHMARK(MatrixInverse_Ovalis);
BENCHMARK(MatrixInverse_GLM);
BENCHMARK(MatrixTranspose_Ovalis);
BENCHMARK(MatrixTranspose_GLM);
BENCHMARK(MatrixLookAt_Ovalis);
BENCHMARK(MatrixLookAt_GLM);
BENCHMARK(QuaternionToMatrix_Ovalis);
BENCHMARK(QuaternionToMatrix_GLM);
BENCHMARK(QuaternionSlerp_Ovalis);
BENCHMARK(QuaternionSlerp_GLM);

// Expands to a main function that parses the benchmark flags and runs what was registered, so this
// source links as its own executable.
BENCHMARK_MAIN();
