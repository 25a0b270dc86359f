#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "Base/Math/Matrix.hpp"

/* The byte layouts of the matrices pushes, written field by field at their offsets. */

namespace Ovl::Graphics::RenderableInstance
{
	/** @brief A push block being filled; at most the 128 bytes every device guarantees. */
	class PushBlock final
	{
		public:

			static constexpr uint32_t Capacity{128};

			using Matrix4 = Base::Math::Matrix< 4, float >;

			/** @brief A whole matrix, column-major, at the offset. */
			void
			matrix (uint32_t offset, const Matrix4 & value) noexcept
			{
				this->write(offset, value.data(), 16 * sizeof(float));
			}

			/** @brief The three affine rows of a matrix (its first three rows, four floats each) at the offset. */
			void
			affineRows (uint32_t offset, const Matrix4 & value) noexcept
			{
				std::array< float, 12 > rows{};

				for ( size_t row = 0; row < 3; ++row )
				{
					for ( size_t column = 0; column < 4; ++column )
					{
						rows[row * 4 + column] = value[column * 4 + row];
					}
				}

				this->write(offset, rows.data(), sizeof(rows));
			}

			void
			floats (uint32_t offset, const float * values, uint32_t count) noexcept
			{
				this->write(offset, values, count * sizeof(float));
			}

			void scalar (uint32_t offset, float value) noexcept { this->write(offset, &value, sizeof(value)); }

			[[nodiscard]] const std::byte * data () const noexcept { return m_bytes.data(); }

			/** @brief The end of the furthest field written. */
			[[nodiscard]] uint32_t size () const noexcept { return m_size; }

		private:

			void
			write (uint32_t offset, const void * source, uint32_t bytes) noexcept
			{
				if ( offset + bytes > Capacity )
				{
					return;
				}

				std::memcpy(m_bytes.data() + offset, source, bytes);
				m_size = std::max(m_size, offset + bytes);
			}

			std::array< std::byte, Capacity > m_bytes{};
			uint32_t m_size{0};
	};
}
