#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "Base/StopPoll.hpp"
#include "Base/MemoryStream.hpp"
#include "FileFormatInterface.hpp"
#include "Shape.hpp"
#include "TextParsing.hpp"

namespace Ovl::Base::VertexFactory
{
	static_assert(std::endian::native == std::endian::little, "the binary mesh readers copy little-endian records as they are");

	/**
	 * @brief STL stereolithography meshes: reads the ASCII and the binary variant (told apart by content),
	 * writes the binary variant.
	 * @note Every triangle gets three vertices of its own carrying the facet normal; no colour, no edge, a
	 * single group. Read options are not consulted. Messages go to the Base logging point under the tag
	 * "VertexFactory::FileFormatSTL". An object serves one call on one thread.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	class FileFormatSTL final : public FileFormatInterface< vertex_data_t, index_data_t >
	{
		public:

			static constexpr auto TracerTag{"VertexFactory::FileFormatSTL"};
			static constexpr uint64_t HeaderSize{80};
			static constexpr uint64_t RecordSize{50};

			/** @brief Reads an ASCII or binary STL from the stream into the result's shape; false after a logged failure. */
			bool
			readStream (IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options) override
			{
				if ( !stream.isOpen() )
				{
					Logging::log(Severity::Error, TracerTag, "readStream(), stream is not open !");

					return false;
				}

				std::vector< std::byte > bytes(stream.size());

				if ( !stream.read(bytes.data(), bytes.size()) )
				{
					Logging::log(Severity::Error, TracerTag, "readStream(), failed to read stream data !");

					return false;
				}

				IO::MemoryStream memory{bytes.data(), bytes.size()};

				if ( isAscii(memory) )
				{
					return readAscii({reinterpret_cast< const char * >(bytes.data()), bytes.size()}, result.shape, options.stopToken);
				}

				return readBinary(memory, result.shape, options.stopToken);
			}

			/**
			 * @brief Writes the shape as binary STL: an 80-byte header, the count, then one record per triangle
			 * with a zero normal and the positions of its corners. Refuses a shape without triangles, one with
			 * 2^32 triangles or more, and one whose triangles name missing vertices (nothing is written then).
			 */
			bool
			writeStream (IO::ByteStream & stream, const Shape< vertex_data_t, index_data_t > & shape, const WriteOptions & /*options*/) const override
			{
				const auto & triangles = shape.triangles();
				const auto & vertices = shape.vertices();

				if ( triangles.empty() )
				{
					Logging::log(Severity::Error, TracerTag, "writeStream(), geometry is invalid !");

					return false;
				}

				if ( triangles.size() > 0xFFFFFFFFULL )
				{
					Logging::log(Severity::Error, TracerTag, "writeStream(), more triangles than the format can count !");

					return false;
				}

				for ( const auto & triangle : triangles )
				{
					for ( const auto index : triangle.vertexIndices )
					{
						if ( index >= vertices.size() )
						{
							Logging::log(Severity::Error, TracerTag, "writeStream(), a triangle refers to a vertex that does not exist !");

							return false;
						}
					}
				}

				std::array< std::byte, HeaderSize + 4 > header{};
				constexpr std::string_view signature{"Exported by Ovalis-Engine"};
				std::memcpy(header.data(), signature.data(), signature.size());
				const auto count = static_cast< uint32_t >(triangles.size());
				std::memcpy(header.data() + HeaderSize, &count, sizeof(count));

				if ( !stream.write(header.data(), header.size()) )
				{
					Logging::log(Severity::Error, TracerTag, "writeStream(), unable to write the header !");

					return false;
				}

				std::vector< std::byte > records(triangles.size() * RecordSize);
				auto * cursor = records.data();

				for ( const auto & triangle : triangles )
				{
					/* The normal stays zero, so does the attribute byte count. */
					cursor += 12;

					for ( const auto index : triangle.vertexIndices )
					{
						const auto & position = vertices[index].position;
						const float xyz[3]{static_cast< float >(position[0]), static_cast< float >(position[1]), static_cast< float >(position[2])};
						std::memcpy(cursor, xyz, sizeof(xyz));
						cursor += sizeof(xyz);
					}

					cursor += 2;
				}

				if ( !stream.write(records.data(), records.size()) )
				{
					Logging::log(Severity::Error, TracerTag, "writeStream(), unable to write a triangle !");

					return false;
				}

				return true;
			}

			/**
			 * @brief Whether the stream holds ASCII STL: it starts with "solid" and its size is not exactly that of
			 * a binary file with the count at offset 80. The position returns to the start.
			 */
			static bool
			isAscii (IO::ByteStream & stream)
			{
				std::array< char, 5 > magic{};
				const auto readMagic = stream.read(magic.data(), magic.size());
				auto ascii = false;

				if ( readMagic && std::string_view{magic.data(), magic.size()} == "solid" )
				{
					const auto total = stream.size();
					uint32_t count = 0;

					if ( stream.seek(static_cast< int64_t >(HeaderSize), IO::ByteStream::FromStart) != static_cast< int64_t >(HeaderSize) || !stream.read(&count, sizeof(count)) )
					{
						ascii = true;
					}
					else
					{
						ascii = total != HeaderSize + 4 + RecordSize * static_cast< uint64_t >(count);
					}
				}

				stream.seek(0, IO::ByteStream::FromStart);

				return ascii;
			}

			/**
			 * @brief Parses ASCII STL text into the shape (cleared first). A malformed or non-finite facet normal or
			 * vertex refuses the file with its line number, text that ends before its "endsolid" line refuses it as
			 * truncated; a loop of other than three vertices is skipped.
			 */
			static bool
			readAscii (std::string_view text, Shape< vertex_data_t, index_data_t > & shape, const std::stop_token & stopToken)
			{
				shape.clear();

				auto & vertices = shape.vertices();
				auto & triangles = shape.triangles();

				Math::Vector< 3, vertex_data_t > facetNormal{0, 0, 0};
				std::array< Math::Vector< 3, vertex_data_t >, 4 > loop{};
				size_t loopSize = 0;
				size_t lineNumber = 0;
				size_t offset = 0;
				std::string_view line;
				/* Whether the last solid was closed: text that stops before its "endsolid" was cut. */
				bool closed = false;
				StopPoll stop{stopToken};

				while ( TextParsing::nextLine(text, offset, line) )
				{
					if ( stop.step() )
					{
						return false;
					}

					++lineNumber;

					const auto start = line.find_first_not_of(" \t\r");

					if ( start == std::string_view::npos )
					{
						continue;
					}

					line.remove_prefix(start);

					std::array< float, 3 > numbers{};

					if ( line.starts_with("endsolid") )
					{
						closed = true;

						continue;
					}

					closed = false;

					if ( line.starts_with("solid") )
					{
						continue;
					}

					if ( line.starts_with("facet normal") )
					{
						if ( !parseThreeFloats(line.substr(12), numbers) )
						{
							Logging::log(Severity::Error, TracerTag, "readAscii(), line " + std::to_string(lineNumber) + ": a malformed or non-finite facet normal, the file is refused !");

							return false;
						}

						facetNormal = {numbers[0], numbers[1], numbers[2]};
						loopSize = 0;
					}
					else if ( line.starts_with("vertex") )
					{
						if ( !parseThreeFloats(line.substr(6), numbers) )
						{
							Logging::log(Severity::Error, TracerTag, "readAscii(), line " + std::to_string(lineNumber) + ": a malformed or non-finite vertex, the file is refused !");

							return false;
						}

						/* Only the count matters past three: such a loop is dropped at its end. */
						if ( loopSize < loop.size() )
						{
							loop[loopSize] = {numbers[0], numbers[1], numbers[2]};
						}

						++loopSize;
					}
					else if ( line.starts_with("endloop") && loopSize == 3 )
					{
						const auto first = static_cast< index_data_t >(vertices.size());

						for ( size_t corner = 0; corner < 3; ++corner )
						{
							vertices.emplace_back(loop[corner], facetNormal, Math::Vector< 3, vertex_data_t >{0, 0, 0});
						}

						ShapeTriangle< vertex_data_t, index_data_t > triangle;
						triangle.vertexIndices = {first, static_cast< index_data_t >(first + 1), static_cast< index_data_t >(first + 2)};
						triangles.push_back(triangle);
					}
				}

				if ( !closed )
				{
					shape.clear();

					Logging::log(Severity::Error, TracerTag, "readAscii(), the text ends before its \"endsolid\" line: the file is truncated !");

					return false;
				}

				shape.updateProperties();

				return true;
			}

			/**
			 * @brief Reads binary STL from the stream into the shape. The declared count is checked against the
			 * stream's size before anything is reserved; a short record ends the read with false.
			 */
			static bool
			readBinary (IO::ByteStream & stream, Shape< vertex_data_t, index_data_t > & shape, const std::stop_token & stopToken)
			{
				uint32_t count = 0;

				if ( stream.size() < HeaderSize + sizeof(count) || stream.seek(static_cast< int64_t >(HeaderSize), IO::ByteStream::FromStart) < 0 || !stream.read(&count, sizeof(count)) )
				{
					Logging::log(Severity::Error, TracerTag, "readBinary(), the data is shorter than the 84-byte header of a binary STL !");

					return false;
				}

				const auto position = stream.tell();
				const auto total = stream.size();

				if ( position < 0 || total < static_cast< uint64_t >(position) )
				{
					Logging::log(Severity::Error, TracerTag, "readBinary(), invalid stream state !");

					return false;
				}

				if ( (total - static_cast< uint64_t >(position)) / RecordSize < count )
				{
					Logging::log(Severity::Error, TracerTag, "readBinary(), triangle count exceeds the stream size !");

					return false;
				}

				shape.clear();

				auto & vertices = shape.vertices();
				auto & triangles = shape.triangles();
				vertices.reserve(3 * static_cast< size_t >(count));
				triangles.reserve(count);

				std::array< std::byte, RecordSize > record{};
				StopPoll stop{stopToken};

				for ( uint32_t index = 0; index < count; ++index )
				{
					if ( stop.step() )
					{
						return false;
					}

					if ( !stream.read(record.data(), record.size()) )
					{
						Logging::log(Severity::Error, TracerTag, "readBinary(), truncated file !");

						return false;
					}

					float values[12];
					std::memcpy(values, record.data(), sizeof(values));

					const Math::Vector< 3, vertex_data_t > normal{values[0], values[1], values[2]};
					const auto first = static_cast< index_data_t >(vertices.size());

					for ( size_t corner = 0; corner < 3; ++corner )
					{
						vertices.emplace_back(Math::Vector< 3, vertex_data_t >{values[3 + 3 * corner], values[4 + 3 * corner], values[5 + 3 * corner]}, normal, Math::Vector< 3, vertex_data_t >{0, 0, 0});
					}

					ShapeTriangle< vertex_data_t, index_data_t > triangle;
					triangle.vertexIndices = {first, static_cast< index_data_t >(first + 1), static_cast< index_data_t >(first + 2)};
					triangles.push_back(triangle);
				}

				shape.updateProperties();

				return true;
			}

			/**
			 * @brief Reads exactly three finite numbers from text (blanks, tabs and carriage returns around them,
			 * a "+" allowed before a digit or "."), nothing else after them.
			 */
			static bool
			parseThreeFloats (std::string_view text, std::array< float, 3 > & numbers) noexcept
			{
				size_t cursor = 0;

				const auto skipBlanks = [&] () {
					while ( cursor < text.size() && (text[cursor] == ' ' || text[cursor] == '\t' || text[cursor] == '\r') )
					{
						++cursor;
					}
				};

				for ( auto & number : numbers )
				{
					skipBlanks();

					if ( cursor + 1 < text.size() && text[cursor] == '+' && (std::isdigit(static_cast< unsigned char >(text[cursor + 1])) != 0 || text[cursor + 1] == '.') )
					{
						++cursor;
					}
					else if ( cursor < text.size() && text[cursor] == '+' )
					{
						return false;
					}

					const auto consumed = TextParsing::readFloat(text.substr(cursor), number);

					if ( consumed == 0 || !std::isfinite(number) )
					{
						return false;
					}

					cursor += consumed;
				}

				skipBlanks();

				return cursor == text.size();
			}
	};

	extern template class FileFormatSTL< float, uint32_t >;
}
