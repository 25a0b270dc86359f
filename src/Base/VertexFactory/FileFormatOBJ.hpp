#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "Base/StopPoll.hpp"
#include "FileFormatInterface.hpp"
#include "Shape.hpp"
#include "TextParsing.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief The kind of index tuple a face corner carries; a file's mode is the highest of its face lines. */
	enum class FaceDeclarationMode : uint8_t
	{
		None = 0,
		/** @brief v */
		V = 1,
		/** @brief v//vn */
		V_VN = 2,
		/** @brief v/vt */
		V_VT = 3,
		/** @brief v/vt/vn */
		V_VT_VN = 4
	};

	/** @brief One face corner as parsed: 1-based position, texture coordinate and normal indices, 0 for none. */
	struct OBJVertex
	{
		uint32_t positionIndex{0};
		uint32_t textureCoordinatesIndex{0};
		uint32_t normalIndex{0};
	};

	/**
	 * @brief Wavefront OBJ text: reads positions, texture coordinates, normals, polygon faces (fan-triangulated),
	 * groups and, when the options request them, vertex colours ("v x y z r g b") into a shape, and writes a shape
	 * back as OBJ text. When the file gives no normals and the options ask for them, its smoothing groups decide
	 * which faces share the normal of a corner: faces of one group ("s 1") are smoothed together, faces outside
	 * every group ("s off", "s 0", or before any "s" line) keep their own flat normal. ASCII and UTF-8 text is read as it is, UTF-16 text is converted first.
	 * @note The reader makes two passes over the text held in memory: the first counts faces, fills the attribute
	 * lists and picks one face declaration mode for the file; the second builds one shape vertex per distinct
	 * index combination (and texture winding side). An object serves one read on one thread. Messages go to the
	 * Base logging point under the tag "VertexFactory::FileFormatOBJ".
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	class FileFormatOBJ final : public FileFormatInterface< vertex_data_t, index_data_t >
	{
		public:

			static constexpr auto TracerTag{"VertexFactory::FileFormatOBJ"};

			using Vector3 = Math::Vector< 3, vertex_data_t >;
			using ShapeType = Shape< vertex_data_t, index_data_t >;
			using Group = typename ShapeType::Group;
			using Vertex = ShapeVertex< vertex_data_t >;
			using Triangle = ShapeTriangle< vertex_data_t, index_data_t >;
			using VertexArray = typename ShapeType::VertexArray;
			using TriangleArray = typename ShapeType::TriangleArray;
			using Color = typename ShapeType::Color;

			/**
			 * @brief Position index, texture coordinate index, normal index (0-based, NoIndex when absent), UV side,
			 * and the face that owns the corner alone (1-based, 0 when the corner is shared; see smoothing groups).
			 */
			using VertexKey = std::array< uint32_t, 5 >;

			/** @brief Hash of a vertex key. */
			struct VertexKeyHash
			{
				size_t
				operator() (const VertexKey & key) const noexcept
				{
					constexpr uint64_t K{0x9E3779B97F4A7C15ULL};
					uint64_t hash = key[0] * K;
					hash = (hash ^ key[1]) * K;
					hash = (hash ^ key[2]) * K;

					hash = (hash ^ key[4]) * K;

					return static_cast< size_t >(hash ^ (hash >> 32) ^ key[3]);
				}
			};

			/**
			 * @brief Reads the whole stream as OBJ text into the result's shape, following the options' scale, axis
			 * and texture flips and their requests for normals and tangent space.
			 * @return False after a logged failure (the shape is then unusable).
			 */
			bool
			readStream (IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options) override
			{
				if ( !stream.isOpen() )
				{
					Logging::log(Severity::Error, TracerTag, "readStream(), stream is not open !");

					return false;
				}

				m_options = options;
				m_mirror = (m_options.flipXAxis != m_options.flipYAxis) != m_options.flipZAxis;

				std::string text(stream.size(), '\0');

				if ( !stream.read(text.data(), text.size()) )
				{
					Logging::log(Severity::Error, TracerTag, "readStream(), failed to read stream data !");

					return false;
				}

				if ( !decodeText(text) )
				{
					return false;
				}

				if ( !this->analyseFileContent(text) )
				{
					/* A read asked to stop is no failure of the file. */
					if ( !m_options.stopToken.stop_requested() )
					{
						Logging::log(Severity::Error, TracerTag, "readStream(), step 1 'Reserving space' has failed !");
					}

					return false;
				}

				const auto mode = m_faceDeclarationMode;
				const bool usesTextureCoordinates = (mode == FaceDeclarationMode::V_VT || mode == FaceDeclarationMode::V_VT_VN) && !m_textureCoordinates.empty();
				const bool usesNormals = (mode == FaceDeclarationMode::V_VN || mode == FaceDeclarationMode::V_VT_VN) && !m_normals.empty();
				const bool usesColors = m_hasColors;
				auto & shape = result.shape;

				const auto built = shape.build([&] (std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles) {
					bool assembled = false;

					switch ( mode )
					{
						case FaceDeclarationMode::V :
							assembled = this->parseFaceAssemblyV(text, groups, vertices, triangles);
							break;

						case FaceDeclarationMode::V_VN :
							assembled = this->parseFaceAssemblyV_VN(text, groups, vertices, triangles);
							break;

						case FaceDeclarationMode::V_VT :
							assembled = this->parseFaceAssemblyV_VT(text, groups, vertices, triangles);
							break;

						case FaceDeclarationMode::V_VT_VN :
							assembled = this->parseFaceAssemblyV_VT_VN(text, groups, vertices, triangles);
							break;

						case FaceDeclarationMode::None :
							break;
					}

					if ( assembled && usesColors )
					{
						/* One colour per position, in the file's order: a corner's colour is its position's. */
						shape.vertexColors() = m_colors;
					}

					return assembled && !m_options.stopToken.stop_requested() && this->computeRequestedSpaces(shape) && !m_options.stopToken.stop_requested();
				}, usesTextureCoordinates, usesColors);

				if ( built && usesNormals )
				{
					shape.setHasNormals(true);
				}

				return built;
			}

			/**
			 * @brief Writes the shape as OBJ text: positions, then texture coordinates and normals when the shape
			 * has them, then one face per triangle. Refuses a shape without triangles.
			 */
			bool
			writeStream (IO::ByteStream & stream, const ShapeType & shape, const WriteOptions & /*options*/) const override
			{
				if ( shape.triangles().empty() )
				{
					Logging::log(Severity::Error, TracerTag, "writeStream(), geometry is invalid !");

					return false;
				}

				std::string text;
				text.reserve(shape.vertices().size() * 64 + shape.triangles().size() * 40 + 64);
				text += "# Exported by Ovalis-Engine\no Geometry\n";

				const auto writeLine = [&text] (std::string_view keyword, const auto & vector, size_t count) {
					text += keyword;

					for ( size_t index = 0; index < count; ++index )
					{
						text += ' ';
						appendNumber(text, vector[index]);
					}

					text += '\n';
				};

				for ( const auto & vertex : shape.vertices() )
				{
					writeLine("v", vertex.position, 3);
				}

				if ( shape.hasTextureCoordinates() )
				{
					for ( const auto & vertex : shape.vertices() )
					{
						writeLine("vt", vertex.textureCoordinates, 2);
					}
				}

				if ( shape.hasNormals() )
				{
					for ( const auto & vertex : shape.vertices() )
					{
						writeLine("vn", vertex.normal, 3);
					}
				}

				text += "s off\n";

				const auto separator = shape.hasTextureCoordinates() ? (shape.hasNormals() ? "/" : "/") : (shape.hasNormals() ? "//" : "");
				const auto copies = shape.hasTextureCoordinates() && shape.hasNormals() ? 3 : (shape.hasTextureCoordinates() || shape.hasNormals() ? 2 : 1);
				std::array< char, 16 > digits{};

				for ( const auto & triangle : shape.triangles() )
				{
					text += 'f';

					for ( const auto index : triangle.vertexIndices )
					{
						const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast< uint64_t >(index) + 1);
						const std::string_view number{digits.data(), static_cast< size_t >(end - digits.data())};
						text += ' ';
						text += number;

						for ( int copy = 1; copy < copies; ++copy )
						{
							text += separator;
							text += number;
						}
					}

					text += '\n';
				}

				return stream.write(text.data(), text.size());
			}

			/**
			 * @brief First pass: counts faces and their triangles, reads every attribute line into its list and
			 * picks the file's face declaration mode. False (after a message) without positions, without faces,
			 * or on a face line of fewer than three corners.
			 */
			bool
			analyseFileContent (std::string_view text)
			{
				size_t offset = 0;
				std::string_view line;
				StopPoll stop{m_options.stopToken};

				while ( TextParsing::nextLine(text, offset, line) )
				{
					if ( stop.step() )
					{
						return false;
					}

					if ( line.size() < 2 )
					{
						continue;
					}

					if ( line.starts_with("v ") )
					{
						m_positions.emplace_back();
						this->extractPositionAttribute(line, static_cast< uint32_t >(m_positions.size() - 1));

						if ( m_options.requestVertexColors )
						{
							this->extractColorAttribute(line);
						}
					}
					else if ( line.starts_with("vt ") )
					{
						m_textureCoordinates.emplace_back();
						this->extractTextureCoordinatesAttribute(line, static_cast< uint32_t >(m_textureCoordinates.size() - 1));
					}
					else if ( line.starts_with("vn ") )
					{
						m_normals.emplace_back();
						this->extractNormalAttribute(line, static_cast< uint32_t >(m_normals.size() - 1));
					}
					else if ( line.starts_with("f ") )
					{
						m_faceDeclarationMode = std::max(m_faceDeclarationMode, determineFaceDeclarationMode(line));

						const auto trimmed = trimEnd(line);
						const auto corners = static_cast< uint64_t >(std::count(trimmed.begin(), trimmed.end(), ' '));

						if ( corners < 3 )
						{
							Logging::log(Severity::Error, TracerTag, "analyseFileContent(), this OBJ loader requires at least 3 vertices per face (got " + std::to_string(corners) + ") !");

							return false;
						}

						m_triangleEstimate += corners - 2;
					}
				}

				if ( m_positions.empty() )
				{
					Logging::log(Severity::Error, TracerTag, "analyseFileContent(), there is no vertex definition in the OBJ file. Aborting.");

					return false;
				}

				if ( m_triangleEstimate == 0 )
				{
					Logging::log(Severity::Error, TracerTag, "analyseFileContent(), there is no face definition in the OBJ file. Aborting.");

					return false;
				}

				m_largestListSize = std::max({m_positions.size(), m_textureCoordinates.size(), m_normals.size()});

				return true;
			}

			/** @brief The corner syntax of one face line: "//" gives V_VN, no "/" gives V, more "/" than blanks gives V_VT_VN, else V_VT. */
			[[nodiscard]]
			static FaceDeclarationMode
			determineFaceDeclarationMode (std::string_view line) noexcept
			{
				if ( line.find("//") != std::string_view::npos )
				{
					return FaceDeclarationMode::V_VN;
				}

				const auto slashes = std::count(line.begin(), line.end(), '/');

				if ( slashes == 0 )
				{
					return FaceDeclarationMode::V;
				}

				return slashes > std::count(line.begin(), line.end(), ' ') ? FaceDeclarationMode::V_VT_VN : FaceDeclarationMode::V_VT;
			}

			/** @brief Second pass for v faces: one shape vertex per position, corners name them directly. */
			bool
			parseFaceAssemblyV (std::string_view text, std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles)
			{
				return this->assembleFaces< FaceDeclarationMode::V >(text, groups, vertices, triangles);
			}

			/** @brief Second pass for v//vn faces. */
			bool
			parseFaceAssemblyV_VN (std::string_view text, std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles)
			{
				return this->assembleFaces< FaceDeclarationMode::V_VN >(text, groups, vertices, triangles);
			}

			/** @brief Second pass for v/vt faces. */
			bool
			parseFaceAssemblyV_VT (std::string_view text, std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles)
			{
				return this->assembleFaces< FaceDeclarationMode::V_VT >(text, groups, vertices, triangles);
			}

			/** @brief Second pass for v/vt/vn faces. */
			bool
			parseFaceAssemblyV_VT_VN (std::string_view text, std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles)
			{
				return this->assembleFaces< FaceDeclarationMode::V_VT_VN >(text, groups, vertices, triangles);
			}

			/** @brief Reads "v x y z" into the given position slot, with the axis flips and the scale of the options. */
			void
			extractPositionAttribute (std::string_view line, uint32_t slot)
			{
				auto & position = m_positions[slot];
				readNumbers(line.substr(1), position, 3);

				const bool flips[3]{m_options.flipXAxis, m_options.flipYAxis, m_options.flipZAxis};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					if ( flips[axis] )
					{
						position[axis] = -position[axis];
					}
				}

				if ( std::abs(m_options.scaleFactor - 1.0F) > std::numeric_limits< float >::epsilon() )
				{
					position *= static_cast< vertex_data_t >(m_options.scaleFactor);
				}
			}

			/**
			 * @brief Reads the colour of "v x y z r g b" (exactly six numbers) into the colour list, which follows
			 * the positions; a position without one is opaque white.
			 */
			void
			extractColorAttribute (std::string_view line)
			{
				std::array< float, 7 > numbers{};

				m_colors.resize(m_positions.size(), Color{1, 1, 1, 1});

				if ( readNumberList(line.substr(1), numbers) == 6 )
				{
					m_colors.back() = Color{static_cast< vertex_data_t >(numbers[3]), static_cast< vertex_data_t >(numbers[4]), static_cast< vertex_data_t >(numbers[5]), 1};
					m_hasColors = true;
				}
			}

			/**
			 * @brief Turns the bytes of an OBJ file into the 8-bit text the parser reads: drops a UTF-8 byte order mark
			 * and converts UTF-16 (either byte order, told by its mark or by the zero bytes of ASCII text) to UTF-8.
			 * @return False, after a message naming the encoding, for UTF-16 text that cannot be converted.
			 */
			static bool
			decodeText (std::string & text)
			{
				const auto byte = [&text] (size_t index) {
					return static_cast< uint8_t >(text[index]);
				};

				if ( text.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF )
				{
					text.erase(0, 3);

					return true;
				}

				if ( text.size() < 2 )
				{
					return true;
				}

				bool bigEndian = false;
				size_t start = 0;

				if ( byte(0) == 0xFF && byte(1) == 0xFE )
				{
					start = 2;
				}
				else if ( byte(0) == 0xFE && byte(1) == 0xFF )
				{
					bigEndian = true;
					start = 2;
				}
				else if ( byte(0) == 0 && byte(1) != 0 )
				{
					/* ASCII text in UTF-16 without a mark: every other byte is zero. */
					bigEndian = true;
				}
				else if ( byte(0) == 0 || byte(1) != 0 )
				{
					return true;
				}

				if ( (text.size() - start) % 2 != 0 )
				{
					Logging::log(Severity::Error, TracerTag, "readStream(), the file is UTF-16 text with an odd number of bytes, refused !");

					return false;
				}

				std::string converted;
				converted.reserve((text.size() - start) / 2);

				const auto unitAt = [&] (size_t index) {
					return bigEndian ? (static_cast< uint32_t >(byte(index)) << 8) | byte(index + 1) : (static_cast< uint32_t >(byte(index + 1)) << 8) | byte(index);
				};

				for ( size_t index = start; index < text.size(); index += 2 )
				{
					auto unit = unitAt(index);

					if ( unit >= 0xD800 && unit < 0xDC00 && index + 3 < text.size() )
					{
						const auto low = unitAt(index + 2);

						if ( low >= 0xDC00 && low < 0xE000 )
						{
							unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
							index += 2;
						}
					}

					if ( unit >= 0xD800 && unit < 0xE000 )
					{
						Logging::log(Severity::Error, TracerTag, "readStream(), the file is UTF-16 text with an unpaired surrogate, refused !");

						return false;
					}

					appendUTF8(converted, unit);
				}

				text = std::move(converted);

				return true;
			}

			/** @brief Reads "vt u v" (a third number is ignored) into the given slot, with the texture flips. */
			void
			extractTextureCoordinatesAttribute (std::string_view line, uint32_t slot)
			{
				auto & coordinates = m_textureCoordinates[slot];
				readNumbers(line.substr(2), coordinates, 2);

				if ( m_options.flipU )
				{
					coordinates[0] = -coordinates[0];
				}

				if ( m_options.flipV )
				{
					coordinates[1] = -coordinates[1];
				}
			}

			/** @brief Reads "vn x y z" into the given slot, with the axis flips (neither scaled nor normalised). */
			void
			extractNormalAttribute (std::string_view line, uint32_t slot)
			{
				auto & normal = m_normals[slot];
				readNumbers(line.substr(2), normal, 3);

				const bool flips[3]{m_options.flipXAxis, m_options.flipYAxis, m_options.flipZAxis};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					if ( flips[axis] )
					{
						normal[axis] = -normal[axis];
					}
				}
			}

			/**
			 * @brief Parses the corners of a face line, relative indices resolved against the attributes read so
			 * far. A relative index that reaches before the first element resolves to an index out of every range.
			 * @return False (after a message) for a malformed line, a malformed token or fewer than three corners.
			 */
			bool
			extractFaceIndices (std::string_view line, std::vector< OBJVertex > & corners)
			{
				corners.clear();

				if ( line.size() < 3 || !line.starts_with("f ") )
				{
					Logging::log(Severity::Error, TracerTag, "extractFaceIndices(), invalid face line format: '" + std::string{line} + "'");

					return false;
				}

				const auto body = trimEnd(line.substr(2));
				size_t cursor = 0;

				while ( cursor < body.size() )
				{
					if ( body[cursor] == ' ' )
					{
						++cursor;

						continue;
					}

					auto end = body.find(' ', cursor);

					if ( end == std::string_view::npos )
					{
						end = body.size();
					}

					const auto token = body.substr(cursor, end - cursor);
					cursor = end;

					int32_t v = 0;
					int32_t vt = 0;
					int32_t vn = 0;

					if ( !parseFaceToken(token, v, vt, vn) )
					{
						Logging::log(Severity::Error, TracerTag, "extractFaceIndices(), failed to parse face token '" + std::string{token} + "' in line: '" + std::string{line} + "'");

						return false;
					}

					corners.push_back({resolveIndex(v, m_positionsRead), resolveIndex(vt, m_textureCoordinatesRead), resolveIndex(vn, m_normalsRead)});
				}

				if ( corners.size() < 3 )
				{
					Logging::log(Severity::Error, TracerTag, "extractFaceIndices(), face must have at least 3 vertices, got " + std::to_string(corners.size()) + ": '" + std::string{line} + "'");

					return false;
				}

				return true;
			}

			/**
			 * @brief Parses one corner token: v, v/vt, v//vn or v/vt/vn, decimal with an optional "-"; what follows the
			 * digits of a field is ignored. A field without digits, or a value beyond 32 bits, fails the token.
			 */
			static bool
			parseFaceToken (std::string_view token, int32_t & v, int32_t & vt, int32_t & vn) noexcept
			{
				v = 0;
				vt = 0;
				vn = 0;

				const auto * cursor = token.data();
				const auto * end = token.data() + token.size();

				const auto readField = [&cursor, end] (int32_t & value) {
					const auto [stop, error] = std::from_chars(cursor, end, value, 10);

					if ( error != std::errc{} )
					{
						return false;
					}

					cursor = stop;

					return true;
				};

				if ( !readField(v) )
				{
					return false;
				}

				if ( cursor == end || *cursor != '/' )
				{
					return true;
				}

				++cursor;

				if ( cursor != end && *cursor == '/' )
				{
					++cursor;

					return readField(vn);
				}

				if ( !readField(vt) )
				{
					return false;
				}

				if ( cursor == end || *cursor != '/' )
				{
					return true;
				}

				++cursor;

				return readField(vn);
			}

			/**
			 * @brief The texture winding side of fan triangle k (corners 0, k + 1, k + 2): 1 when its texture-space
			 * area is positive, 0 otherwise or when a corner lacks valid texture coordinates.
			 */
			[[nodiscard]]
			bool
			uvSide (const std::vector< OBJVertex > & corners, uint32_t fanIndex) const noexcept
			{
				const size_t picks[3]{0, static_cast< size_t >(fanIndex) + 1, static_cast< size_t >(fanIndex) + 2};
				const Vector3 * coordinates[3]{};

				for ( size_t corner = 0; corner < 3; ++corner )
				{
					if ( picks[corner] >= corners.size() )
					{
						return false;
					}

					const auto index = corners[picks[corner]].textureCoordinatesIndex;

					if ( index == 0 || index > m_textureCoordinates.size() )
					{
						return false;
					}

					coordinates[corner] = &m_textureCoordinates[index - 1];
				}

				const auto & t0 = *coordinates[0];
				const auto & t1 = *coordinates[1];
				const auto & t2 = *coordinates[2];

				return (t1[0] - t0[0]) * (t2[1] - t0[1]) - (t1[1] - t0[1]) * (t2[0] - t0[0]) > 0;
			}

			/** @brief The file's face declaration mode, after the first pass. */
			[[nodiscard]] FaceDeclarationMode faceDeclarationMode () const noexcept { return m_faceDeclarationMode; }

			/** @brief The sum over face lines of (corners − 2), after the first pass. */
			[[nodiscard]] uint64_t triangleEstimate () const noexcept { return m_triangleEstimate; }

		private:

			/* 1-based index, or a relative one (−k is the k-th most recent of the elements read so far). */
			[[nodiscard]]
			static uint32_t
			resolveIndex (int32_t index, uint64_t readSoFar) noexcept
			{
				if ( index >= 0 )
				{
					return static_cast< uint32_t >(index);
				}

				const auto resolved = static_cast< int64_t >(readSoFar) + 1 + static_cast< int64_t >(index);

				/* Before the first element: an index no list can hold, never "absent". */
				return resolved >= 1 && resolved < 0xFFFFFFFFLL ? static_cast< uint32_t >(resolved) : 0xFFFFFFFFU;
			}

			[[nodiscard]]
			static std::string_view
			trimEnd (std::string_view text) noexcept
			{
				while ( !text.empty() && TextParsing::isSpace(text.back()) )
				{
					text.remove_suffix(1);
				}

				return text;
			}

			/* Up to count numbers after the keyword, each after blanks and tabs; a missing one reads as 0. */
			template< typename vector_t >
			static void
			readNumbers (std::string_view text, vector_t & vector, size_t count) noexcept
			{
				size_t cursor = 0;

				for ( size_t index = 0; index < count; ++index )
				{
					/* The C library's conversion skips every kind of white space before its number. */
					while ( cursor < text.size() && TextParsing::isSpace(text[cursor]) )
					{
						++cursor;
					}

					float value = 0.0F;
					cursor += TextParsing::readFloat(text.substr(cursor), value);
					vector[index] = static_cast< vertex_data_t >(value);
				}
			}

			/* Every number after the keyword, up to the array's size; stops at the first text that is not one. */
			static size_t
			readNumberList (std::string_view text, std::array< float, 7 > & numbers) noexcept
			{
				size_t cursor = 0;
				size_t count = 0;

				while ( count < numbers.size() )
				{
					while ( cursor < text.size() && TextParsing::isSpace(text[cursor]) )
					{
						++cursor;
					}

					const auto consumed = cursor < text.size() ? TextParsing::readFloat(text.substr(cursor), numbers[count]) : 0;

					if ( consumed == 0 )
					{
						break;
					}

					cursor += consumed;
					++count;
				}

				return count;
			}

			static void
			appendUTF8 (std::string & text, uint32_t codePoint)
			{
				if ( codePoint < 0x80 )
				{
					text += static_cast< char >(codePoint);
				}
				else if ( codePoint < 0x800 )
				{
					text += static_cast< char >(0xC0 | (codePoint >> 6));
					text += static_cast< char >(0x80 | (codePoint & 0x3F));
				}
				else if ( codePoint < 0x10000 )
				{
					text += static_cast< char >(0xE0 | (codePoint >> 12));
					text += static_cast< char >(0x80 | ((codePoint >> 6) & 0x3F));
					text += static_cast< char >(0x80 | (codePoint & 0x3F));
				}
				else
				{
					text += static_cast< char >(0xF0 | (codePoint >> 18));
					text += static_cast< char >(0x80 | ((codePoint >> 12) & 0x3F));
					text += static_cast< char >(0x80 | ((codePoint >> 6) & 0x3F));
					text += static_cast< char >(0x80 | (codePoint & 0x3F));
				}
			}

			static void
			appendNumber (std::string & text, vertex_data_t value)
			{
				std::array< char, 32 > buffer{};
				const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast< float >(value), std::chars_format::general, 9);
				text.append(buffer.data(), error == std::errc{} ? static_cast< size_t >(end - buffer.data()) : 0);
			}

			template< FaceDeclarationMode mode_t >
			bool
			assembleFaces (std::string_view text, std::vector< Group > & groups, VertexArray & vertices, TriangleArray & triangles)
			{
				constexpr bool UsesTextureCoordinates = mode_t == FaceDeclarationMode::V_VT || mode_t == FaceDeclarationMode::V_VT_VN;
				constexpr bool UsesNormals = mode_t == FaceDeclarationMode::V_VN || mode_t == FaceDeclarationMode::V_VT_VN;

				std::unordered_map< VertexKey, index_data_t, VertexKeyHash > vertexMap;
				/* Normals computed here follow the smoothing groups, so corners are shared only within a group. */
				const bool smoothingGroups = !UsesNormals && (m_options.requestNormals || m_options.requestTangentSpace);
				const bool oneVertexPerPosition = mode_t == FaceDeclarationMode::V && !smoothingGroups;

				if ( oneVertexPerPosition )
				{
					/* One vertex per position, every one placed (an unused vertex is where the file put it). */
					vertices.resize(m_positions.size());

					for ( size_t index = 0; index < m_positions.size(); ++index )
					{
						vertices[index].position = m_positions[index];
					}
				}
				else
				{
					vertices.reserve(m_largestListSize);
					vertexMap.max_load_factor(1.0F);
					vertexMap.reserve(m_largestListSize);
				}

				triangles.reserve(m_triangleEstimate);

				m_positionsRead = 0;
				m_textureCoordinatesRead = 0;
				m_normalsRead = 0;

				uint64_t triangleCount = 0;
				uint32_t smoothingGroup = 0;
				uint32_t faceCount = 0;
				std::vector< OBJVertex > corners;
				size_t offset = 0;
				std::string_view line;
				StopPoll stop{m_options.stopToken};

				while ( TextParsing::nextLine(text, offset, line) )
				{
					if ( stop.step() )
					{
						return false;
					}

					if ( line.size() < 2 )
					{
						continue;
					}

					if ( line[0] == 'v' )
					{
						/* The values were read by the first pass; only the counts matter for relative indices. */
						if ( line[1] == ' ' )
						{
							++m_positionsRead;
						}
						else if ( line.starts_with("vt ") )
						{
							++m_textureCoordinatesRead;
						}
						else if ( line.starts_with("vn ") )
						{
							++m_normalsRead;
						}

						continue;
					}

					if ( line.starts_with("g ") )
					{
						if ( triangleCount > 0 )
						{
							groups.emplace_back(static_cast< index_data_t >(triangleCount), 0);
						}

						continue;
					}

					if ( line.starts_with("s ") )
					{
						smoothingGroup = readSmoothingGroup(line);

						continue;
					}

					if ( !line.starts_with("f ") )
					{
						continue;
					}

					if ( !this->extractFaceIndices(line, corners) )
					{
						return false;
					}

					/* A face outside every smoothing group owns its corners: its computed normal stays flat. */
					++faceCount;
					const auto owningFace = smoothingGroups && smoothingGroup == 0 ? faceCount : 0U;

					for ( uint32_t fan = 0; fan + 2 < corners.size(); ++fan )
					{
						const auto side = UsesTextureCoordinates ? static_cast< uint32_t >(this->uvSide(corners, fan)) : 0U;
						const size_t picks[3]{0, static_cast< size_t >(fan) + 1, static_cast< size_t >(fan) + 2};
						Triangle triangle;

						for ( size_t slot = 0; slot < 3; ++slot )
						{
							const auto & corner = corners[picks[slot]];
							const auto position = corner.positionIndex - 1U;

							if ( position >= m_positions.size() )
							{
								return rangeFailure();
							}

							if ( m_hasColors )
							{
								triangle.vertexColorIndices[slot] = static_cast< index_data_t >(position);
							}

							if ( oneVertexPerPosition )
							{
								triangle.vertexIndices[slot] = static_cast< index_data_t >(position);
							}
							else
							{
								VertexKey key{position, NoIndex, NoIndex, side, owningFace};

								if ( smoothingGroups )
								{
									/* The normal slot is free without file normals: corners of distinct groups stay apart. */
									key[2] = smoothingGroup;
								}

								if constexpr ( UsesTextureCoordinates )
								{
									if ( corner.textureCoordinatesIndex != 0 )
									{
										key[1] = corner.textureCoordinatesIndex - 1U;

										if ( key[1] >= m_textureCoordinates.size() )
										{
											return rangeFailure();
										}
									}
								}

								if constexpr ( UsesNormals )
								{
									if ( corner.normalIndex != 0 )
									{
										key[2] = corner.normalIndex - 1U;

										if ( key[2] >= m_normals.size() )
										{
											return rangeFailure();
										}
									}
								}

								const auto [entry, inserted] = vertexMap.try_emplace(key, static_cast< index_data_t >(vertices.size()));

								if ( inserted )
								{
									if ( vertices.size() >= std::numeric_limits< index_data_t >::max() )
									{
										Logging::log(Severity::Error, TracerTag, "too many vertices for the index type !");

										return false;
									}

									vertices.emplace_back(m_positions[position], UsesNormals && key[2] != NoIndex ? m_normals[key[2]] : Vector3{0, 0, 0}, key[1] != NoIndex ? m_textureCoordinates[key[1]] : Vector3{0, 0, 0});
								}

								triangle.vertexIndices[slot] = entry->second;
							}
						}

						triangles.push_back(triangle);

						if ( !groups.empty() )
						{
							++groups.back().second;
						}

						++triangleCount;
					}
				}

				return true;
			}

			/** @brief The group of an "s" line: its number, 0 for "off", "0" or anything that is not a number. */
			[[nodiscard]]
			static uint32_t
			readSmoothingGroup (std::string_view line) noexcept
			{
				auto text = line.substr(2);

				while ( !text.empty() && (text.front() == ' ' || text.front() == '\t') )
				{
					text.remove_prefix(1);
				}

				uint32_t group = 0;

				if ( std::from_chars(text.data(), text.data() + text.size(), group).ec != std::errc{} )
				{
					return 0;
				}

				return group;
			}

			static bool
			rangeFailure ()
			{
				Logging::log(Severity::Error, TracerTag, "face references an out-of-range index !");

				return false;
			}

			/* The normals and tangents the options ask for, by face declaration mode; stops at the first failure. */
			bool
			computeRequestedSpaces (ShapeType & shape) const
			{
				switch ( m_faceDeclarationMode )
				{
					case FaceDeclarationMode::V :
						if ( m_options.requestTangentSpace )
						{
							return shape.computeTriangleNormal(m_mirror) && shape.computeTriangleTangentFromEdge() && shape.computeVertexNormal() && shape.computeVertexTangent();
						}

						if ( m_options.requestNormals )
						{
							return shape.computeTriangleNormal(m_mirror) && shape.computeVertexNormal();
						}

						return true;

					case FaceDeclarationMode::V_VN :
						if ( m_options.requestTangentSpace )
						{
							return shape.computeTriangleNormal(m_mirror) && shape.computeTriangleTangentFromEdge() && shape.computeVertexTangent();
						}

						return true;

					case FaceDeclarationMode::V_VT :
						if ( m_options.requestTangentSpace )
						{
							return shape.computeTriangleTBNSpace() && shape.computeVertexTBNSpace();
						}

						if ( m_options.requestNormals )
						{
							return shape.computeTriangleNormal(m_mirror) && shape.computeVertexNormal();
						}

						return true;

					case FaceDeclarationMode::V_VT_VN :
						if ( m_options.requestTangentSpace )
						{
							return shape.computeTriangleTangent() && shape.computeVertexTangent();
						}

						return true;

					case FaceDeclarationMode::None :
						break;
				}

				return false;
			}

			std::vector< Vector3 > m_positions;
			std::vector< Vector3 > m_textureCoordinates;
			std::vector< Vector3 > m_normals;
			std::vector< Color > m_colors;
			uint64_t m_largestListSize{0};
			uint64_t m_triangleEstimate{0};
			uint64_t m_positionsRead{0};
			uint64_t m_textureCoordinatesRead{0};
			uint64_t m_normalsRead{0};
			FaceDeclarationMode m_faceDeclarationMode{FaceDeclarationMode::None};
			ReadOptions m_options{};
			bool m_mirror{false};
			bool m_hasColors{false};
	};

	extern template class FileFormatOBJ< float, uint32_t >;
}
