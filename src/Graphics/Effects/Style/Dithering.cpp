/*
 * Builds a Bayer index matrix on the CPU and writes it into the fragment program as a constant
 * array, which each pixel indexes by its position modulo the matrix size. The setter, the matrix
 * builder and the generator agree on the sizes 2, 4 and 8, so the array length and the indexing in
 * the program match.
 */
#include "Dithering.hpp"

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	std::vector< int32_t >
	Dithering::bayerMatrix (int32_t size)
	{
		const auto target = effectiveMatrixSize(size);
		// The 2 × 2 base, row by row. The target is 2, 4 or 8, so doubling lands on it exactly,
		// and size 2 skips the loop.
		std::vector< int32_t > matrix{0, 2, 3, 1};

		for ( int32_t current = 2; current < target; current *= 2 )
		{
			const auto next = current * 2;
			std::vector< int32_t > grown(static_cast< size_t >(next) * next);

			for ( int32_t row = 0; row < next; ++row )
			{
				for ( int32_t column = 0; column < next; ++column )
				{
					/* Top left + 0, top right + 2, bottom left + 3, bottom right + 1. */
					constexpr int32_t BlockOffsets[4]{0, 2, 3, 1};
					const auto block = (row >= current ? 2 : 0) + (column >= current ? 1 : 0);
					const auto inner = matrix[static_cast< size_t >((row % current) * current + column % current)];

					// Four times the inner value plus a distinct offset of 0 to 3 keeps the
					// entries a permutation of 0 to next² − 1. Growing 2 to 4, row 1, column 2 is
					// in block 1 with inner value 3, giving 4 × 3 + 2 = 14.
					grown[static_cast< size_t >(row * next + column)] = 4 * inner + BlockOffsets[block];
				}
			}

			matrix = std::move(grown);
		}

		return matrix;
	}

	bool
	Dithering::setMatrixSize (int32_t size)
	{
		return storeChecked(m_matrixSize, size, size == 2 || size == 4 || size == 8, ClassId, "Matrix size must be 2, 4, or 8 !");
	}

	bool
	Dithering::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto size = effectiveMatrixSize(m_matrixSize);
		const auto matrix = bayerMatrix(size);

		auto code = codeStream();
		code << "const int di_matrix[" << matrix.size() << "] = int[" << matrix.size() << "](";

		for ( size_t index = 0; index < matrix.size(); ++index )
		{
			code << (index > 0 ? ", " : "") << matrix[index];
		}

		// For size 4 the thresholds run from 0 to 15/16, so the default intensity 0.15 adds
		// between −0.075 and about +0.066.
		code << ");\n"
			"ivec2 di_cell = ivec2(mod(gl_FragCoord.xy, " << static_cast< float >(size) << ".0));\n"
			"float di_threshold = float(di_matrix[di_cell.y * " << size << " + di_cell.x]) / " << static_cast< float >(size * size) << ".0;\n"
			"ov_Fragment.rgb += (di_threshold - 0.5) * " << m_intensity << ';';

		appendEffectBlock(fragmentShader, {"Ordered Bayer dithering effect."}, code.str());

		return true;
	}
}
