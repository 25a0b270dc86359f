#pragma once

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>

namespace Ovl::Base
{
	/**
	 * @brief A text accumulator for messages, backed by a string stream.
	 * @note Any value with a standard stream output form can be appended. Paths are
	 * written quoted (with backslash escapes), other string streams unchanged.
	 */
	class BlobTrait
	{
		public:

			BlobTrait () noexcept = default;

			BlobTrait (const BlobTrait & copy) : m_stream{copy.m_stream.str()} { m_stream.seekp(0, std::ios::end); }

			BlobTrait (BlobTrait && other) noexcept = default;

			BlobTrait & operator= (const BlobTrait & copy)
			{
				if ( this != &copy )
				{
					m_stream.str(copy.m_stream.str());
					m_stream.seekp(0, std::ios::end);
				}

				return *this;
			}

			BlobTrait & operator= (BlobTrait && other) noexcept = default;

			virtual ~BlobTrait () = default;

			/** @brief Appends the stream output form of a value. */
			template< typename value_t >
			BlobTrait &
			operator<< (const value_t & value)
			{
				m_stream << value;

				return *this;
			}

			/** @brief Appends a path between double quotes, escaping quotes and backslashes. */
			BlobTrait &
			operator<< (const std::filesystem::path & path)
			{
				m_stream << std::quoted(path.string());

				return *this;
			}

			/** @brief Appends the whole text of another string stream. */
			BlobTrait &
			operator<< (const std::stringstream & stream)
			{
				m_stream << stream.str();

				return *this;
			}

			/** @brief Appends a stream manipulator (std::fixed, std::setprecision(...), ...). */
			BlobTrait &
			operator<< (std::ostream & (*manipulator)(std::ostream &))
			{
				m_stream << manipulator;

				return *this;
			}

			/** @brief Returns the accumulated text. */
			[[nodiscard]]
			std::string get () const { return m_stream.str(); }

			/** @brief Returns whether nothing was appended. */
			[[nodiscard]]
			bool empty () const { return m_stream.view().empty(); }

			/** @brief Gives access to the underlying stream. */
			[[nodiscard]]
			std::stringstream & stream () noexcept { return m_stream; }

		private:

			std::stringstream m_stream;
	};
}
