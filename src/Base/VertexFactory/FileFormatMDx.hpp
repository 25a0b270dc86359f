/*
 * Loads a model from a byte stream into a shape. readStream() copies the stream into memory, picks
 * a loader from the first bytes and passes that loader a memory stream over the copy. The binary
 * loaders read their tables into byte vectors through readAt(), readBytes() and skip(), which
 * refuse to go past the end, then send each corner to a ShapeBuilder between beginBuilding() and
 * endConstruction(). loadMD5(), defined in the header included at the end, fills the shape itself.
 * The loaders share m_stop, which readStream() must set before one of them runs.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Animation.hpp"
#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "Base/StopPoll.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Quaternion.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/MemoryStream.hpp"
#include "FileFormatInterface.hpp"
#include "Shape.hpp"
#include "ShapeBuilder.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief Read-only codec of the id Tech model formats: binary MD2 ("IDP2"), MD3 ("IDP3") and MDL ("IDPO"),
	 * and MD5 mesh text ("MD5Version" on the first line), chosen by content.
	 * @note The binary loaders keep the first animation frame only. Every model is Z-up: a file vector (x, y, z)
	 * becomes (y, z, x), positions are scaled by 0.01 and each triangle's corner order is reversed. Every declared
	 * count is checked against the stream's size before anything is allocated for it, and a file whose tables
	 * lie past its end is refused. The MD5 loader also gives the skeleton and the skin. Messages go to the Base
	 * logging point under the tag "VertexFactory::FileFormatMDx". An object serves one call on one thread.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	class FileFormatMDx final : public FileFormatInterface< vertex_data_t, index_data_t >
	{
		public:

			static constexpr auto TracerTag{"VertexFactory::FileFormatMDx"};

			using Vector3 = Math::Vector< 3, vertex_data_t >;
			using ShapeType = Shape< vertex_data_t, index_data_t >;

			/** @brief The 162 precomputed normals of the MD2 format, in their published order (file axes). */
			static const std::array< std::array< float, 3 >, 162 > s_anorms;

			/* MD5 records. */
			struct md5_joint_t
			{
				std::string name;
				// -1 means the joint has no parent.
				int32_t parentIndex{-1};
				// Relative to the model, not to the parent, in file axes and units.
				std::array< float, 3 > position{};
				// Held as (x, y, z, w); the file gives the first three and computeW() derives w.
				std::array< float, 4 > orientation{};
			};

			// A vertex holds no position of its own: md5Vertex() works it out from weightCount
			// consecutive weights, starting at firstWeight in the same mesh.
			struct md5_vertex_t
			{
				std::array< float, 2 > textureCoordinates{};
				int32_t firstWeight{0};
				int32_t weightCount{0};
			};

			struct md5_weight_t
			{
				int32_t jointIndex{0};
				// The share of this weight in the vertex position.
				float bias{0};
				// An offset in the joint's own space, rotated by the joint's orientation before
				// its position is added.
				std::array< float, 3 > position{};
			};

			struct md5_mesh_t
			{
				std::string shader;
				std::vector< md5_vertex_t > vertices;
				// Corners index this mesh's own vertices from 0, in file order; loadMD5() shifts
				// and reverses them.
				std::vector< std::array< int32_t, 3 > > triangles;
				std::vector< md5_weight_t > weights;
			};

			/** @brief Reads the model held by the stream (format from its content) into the result; false after a logged failure. */
			bool
			readStream (IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options) override
			{
				// Set before anything else, because the loops of the loaders poll this member and
				// otherwise would look at the default token.
				m_stop = StopPoll{options.stopToken};

				if ( !stream.isOpen() )
				{
					return failure("readStream(), stream is not open !");
				}

				std::vector< std::byte > bytes(stream.size());

				if ( !stream.read(bytes.data(), bytes.size()) )
				{
					return failure("readStream(), failed to read stream data !");
				}

				// The loaders work on this copy, so their many seeks do not touch the caller's
				// stream. bytes stays alive until the chosen loader has returned.
				IO::MemoryStream memory{bytes.data(), bytes.size()};
				uint32_t magic = 0;

				// A stream of fewer than four bytes leaves magic at 0, which matches no case and
				// falls through to the text test.
				if ( bytes.size() >= 4 )
				{
					std::memcpy(&magic, bytes.data(), sizeof(magic));
				}

				// The constants are the four letters as a little-endian integer: the bytes 49 44
				// 50 32, "IDP2", read as 0x32504449.
				switch ( magic )
				{
					case 0x32504449U :
						return loadMD2(memory, result.shape);

					case 0x33504449U :
						return loadMD3(memory, result.shape);

					case 0x4F504449U :
						return loadMDL(memory, result.shape);

					default :
						break;
				}

				const std::string_view text{reinterpret_cast< const char * >(bytes.data()), bytes.size()};

				// Only the first line is searched, so the word further down in some other file
				// does not count. Without a line end, the whole content is that line.
				if ( text.substr(0, text.find('\n')).find("MD5Version") == std::string_view::npos )
				{
					return failure("readStream(), unknown format !");
				}

				return loadMD5(text, memory, result);
			}

			/** @brief Always refuses: these formats are read only. */
			bool
			writeStream (IO::ByteStream & /*stream*/, const ShapeType & /*shape*/, const WriteOptions & /*options*/) const override
			{
				return failure("writeStream(), the engine is read-only for ID Tech 3D file format.");
			}

			/**
			 * @brief The plausibility test of a declared count: true when the stream's position or end is unknown,
			 * or when count is greater than the stream's total byte size. The position is left unchanged.
			 */
			static bool
			exceedsStream (IO::ByteStream & stream, uint64_t count)
			{
				// The end is found by seeking there, hence the saved position and the seek back.
				// The test relies on each element taking at least one byte: in a 1000-byte stream
				// a count of 1000 passes and 1001 does not. It is a coarse bound, and the exact
				// table size is tested later by readBytes() or skip().
				const auto position = stream.tell();
				const auto end = stream.seek(0, IO::ByteStream::FromEnd);

				if ( position >= 0 )
				{
					stream.seek(position, IO::ByteStream::FromStart);
				}

				return position < 0 || end < 0 || count > static_cast< uint64_t >(end);
			}

			/** @brief Reads the first frame of an MD2 model into the shape (built onto what it holds). */
			bool
			loadMD2 (IO::ByteStream & stream, ShapeType & shape)
			{
				std::array< std::byte, 68 > header{};

				// The skin width and height divide the texture coordinates further down, so zero
				// and negative sizes are refused here.
				if ( !stream.read(header.data(), header.size()) || field< int32_t >(header, 8) < 1 || field< int32_t >(header, 12) < 1 )
				{
					return failure("loadMD2(), unreadable header or a skin size that is not positive !");
				}

				const auto skinWidth = field< int32_t >(header, 8);
				const auto skinHeight = field< int32_t >(header, 12);
				const auto vertexCount = field< int32_t >(header, 24);
				const auto textureCoordinateCount = field< int32_t >(header, 28);
				const auto triangleCount = field< int32_t >(header, 32);
				const auto frameCount = field< int32_t >(header, 40);

				if ( exceedsStream(stream, declared(textureCoordinateCount)) )
				{
					return failure("readStream(), texcoord count exceeds the stream size !");
				}

				if ( exceedsStream(stream, declared(triangleCount)) )
				{
					return failure("readStream(), triangle count exceeds the stream size !");
				}

				if ( exceedsStream(stream, declared(frameCount)) )
				{
					return failure("readStream(), frame count exceeds the stream size !");
				}

				std::vector< std::byte > textureCoordinates;
				std::vector< std::byte > triangles;

				// A texture coordinate takes 4 bytes (two int16) and a triangle 12 (six uint16).
				// Both counts have passed exceedsStream(), so neither is negative and the products
				// cannot wrap. The final seek puts the stream on the first frame for the loop
				// below.
				if ( !readAt(stream, field< int32_t >(header, 48), declared(textureCoordinateCount) * 4, textureCoordinates) || !readAt(stream, field< int32_t >(header, 52), declared(triangleCount) * 12, triangles) || !seekTo(stream, field< int32_t >(header, 56)) )
				{
					return failure("loadMD2(), truncated file !");
				}

				/* Frames lie back to back; the first one is kept, the others must be there but are skipped. */
				std::array< float, 6 > scaleTranslate{};
				std::vector< std::byte > firstFrame;

				for ( int32_t frame = 0; frame < frameCount; ++frame )
				{
					if ( m_stop.step() )
					{
						return false;
					}

					// Done before frameSize is computed: a negative vertex count would be a huge
					// number here and make the size wrap around.
					if ( exceedsStream(stream, declared(vertexCount)) )
					{
						return failure("loadMD2(), vertex count exceeds the stream size !");
					}

					// A frame is 40 bytes followed by 4 per vertex, so 100 vertices take 440
					// bytes.
					const auto frameSize = 40 + declared(vertexCount) * 4;

					if ( frame == 0 )
					{
						std::vector< std::byte > frameBytes;

						if ( !readBytes(stream, frameSize, frameBytes) )
						{
							return failure("loadMD2(), truncated file !");
						}

						// The first six floats are the scale and then the translation of the three
						// axes; decodePosition() needs them to unpack the vertex bytes.
						std::memcpy(scaleTranslate.data(), frameBytes.data(), sizeof(scaleTranslate));
						firstFrame.assign(frameBytes.begin() + 40, frameBytes.end());
					}
					else if ( !skip(stream, frameSize) )
					{
						return failure("loadMD2(), truncated file !");
					}
				}

				if ( triangleCount < 1 )
				{
					return false;
				}

				ShapeBuilder< vertex_data_t, index_data_t > builder{shape, builderOptions()};
				beginBuilding(shape, builder, static_cast< uint64_t >(triangleCount));

				// Without a frame firstFrame is empty, and the corner loop below would index into
				// nothing.
				if ( frameCount < 1 )
				{
					return failure("loadMD2(), no frame to build the geometry from !");
				}

				for ( int32_t triangle = 0; triangle < triangleCount; ++triangle )
				{
					if ( m_stop.step() )
					{
						return false;
					}

					const auto * record = triangles.data() + static_cast< size_t >(triangle) * 12;

					// Going from corner 2 down to 0 reverses the winding of the triangle.
					for ( const int corner : {2, 1, 0} )
					{
						// The three vertex indices come first, then the three texture indices:
						// corner 2 reads bytes 4 and 10 of the record.
						const auto vertexIndex = bytesAs< uint16_t >(record + 2 * corner);
						const auto textureIndex = bytesAs< uint16_t >(record + 6 + 2 * corner);

						// Both indices are unsigned, so the upper bound is enough. The test keeps
						// the two table lookups below within firstFrame and textureCoordinates.
						if ( vertexIndex >= vertexCount || textureIndex >= textureCoordinateCount )
						{
							return failure("loadMD2(), triangle vertex/texcoord index out of range !");
						}

						const auto * vertex = firstFrame.data() + static_cast< size_t >(vertexIndex) * 4;
						const auto normalIndex = std::to_integer< uint8_t >(vertex[3]);

						// The index is a byte and can reach 255, while the table has 162 entries.
						if ( normalIndex >= s_anorms.size() )
						{
							return failure("loadMD2(), normal index out of range !");
						}

						// Coordinates are stored in skin pixels and divided by the skin size when
						// emitted: s = 64 on a skin 256 wide gives 0.25.
						const auto s = bytesAs< int16_t >(textureCoordinates.data() + static_cast< size_t >(textureIndex) * 4);
						const auto t = bytesAs< int16_t >(textureCoordinates.data() + static_cast< size_t >(textureIndex) * 4 + 2);

						emitCorner(builder, decodePosition(vertex, scaleTranslate), s_anorms[normalIndex], {static_cast< float >(s) / static_cast< float >(skinWidth), static_cast< float >(t) / static_cast< float >(skinHeight)});
					}
				}

				builder.endConstruction();

				return true;
			}

			/** @brief Reads the first frame of every surface of an MD3 model into the shape (cleared first). */
			bool
			loadMD3 (IO::ByteStream & stream, ShapeType & shape)
			{
				std::array< std::byte, 108 > header{};

				if ( !stream.read(header.data(), header.size()) )
				{
					return failure("loadMD3(), unreadable header !");
				}

				// Comes after the header has been read, so an unreadable header leaves the shape
				// as it was; a failure from here on leaves it without its former content.
				shape.clear();

				const auto surfaceCount = field< int32_t >(header, 84);
				const auto surfacesOffset = static_cast< int64_t >(field< int32_t >(header, 100));

				if ( exceedsStream(stream, declared(surfaceCount)) )
				{
					return failure("readStream(), surface count exceeds the stream size !");
				}

				if ( surfaceCount == 0 )
				{
					return failure("loadMD3(), no triangle to build the geometry from !");
				}

				/* First pass: the triangle total, so that the shape is reserved once. */
				uint64_t triangleTotal = 0;
				int64_t surfaceStart = surfacesOffset;
				std::array< std::byte, 108 > surface{};

				for ( int32_t index = 0; index < surfaceCount; ++index )
				{
					if ( !seekTo(stream, surfaceStart) || !stream.read(surface.data(), surface.size()) )
					{
						return failure("loadMD3(), unreadable surface header !");
					}

					const auto triangleCount = field< int32_t >(surface, 84);

					// A negative count would turn into a huge unsigned number and could wrap the
					// total.
					if ( triangleCount < 0 )
					{
						return failure("loadMD3(), negative triangle count !");
					}

					triangleTotal += static_cast< uint64_t >(triangleCount);

					// Tested after each addition, so the sum is stopped as soon as it passes the
					// stream size and cannot creep up to an overflow over many surfaces.
					if ( exceedsStream(stream, triangleTotal) )
					{
						return failure("loadMD3(), triangle total exceeds the stream size !");
					}

					// Each surface header gives the distance to the next one, counted from its own
					// start. The sum is kept in 64 bits, and a result outside the stream is
					// refused by seekTo() on the next turn.
					surfaceStart += field< int32_t >(surface, 104);
				}

				if ( triangleTotal == 0 )
				{
					return failure("loadMD3(), no triangle to build the geometry from !");
				}

				ShapeBuilder< vertex_data_t, index_data_t > builder{shape, builderOptions()};
				beginBuilding(shape, builder, triangleTotal);

				// The second pass walks the same chain of surfaces again from the first one.
				surfaceStart = surfacesOffset;
				std::vector< std::byte > triangles;
				std::vector< std::byte > vertices;
				std::vector< std::byte > textureCoordinates;

				for ( int32_t index = 0; index < surfaceCount; ++index )
				{
					if ( !seekTo(stream, surfaceStart) || !stream.read(surface.data(), surface.size()) )
					{
						return failure("loadMD3(), unreadable surface header !");
					}

					const auto vertexCount = field< int32_t >(surface, 80);
					const auto triangleCount = field< int32_t >(surface, 84);

					if ( exceedsStream(stream, declared(triangleCount)) )
					{
						return failure("readStream(), triangle count exceeds the stream size !");
					}

					if ( exceedsStream(stream, declared(vertexCount)) )
					{
						return failure("readStream(), vertex count exceeds the stream size !");
					}

					if ( exceedsStream(stream, declared(vertexCount)) )
					{
						return failure("readStream(), texcoord count exceeds the stream size !");
					}

					// Table offsets are relative to the surface: a surface at 500 with a table
					// offset of 108 has that table at 608. Triangles take 12 bytes (three int32),
					// vertices 8 and texture coordinates 8 (two floats). Reading vertexCount
					// vertices from the start of their table yields the first frame.
					if ( !readAt(stream, surfaceStart + field< int32_t >(surface, 88), declared(triangleCount) * 12, triangles) || !readAt(stream, surfaceStart + field< int32_t >(surface, 100), declared(vertexCount) * 8, vertices) || !readAt(stream, surfaceStart + field< int32_t >(surface, 96), declared(vertexCount) * 8, textureCoordinates) )
					{
						return failure("loadMD3(), truncated file !");
					}

					for ( int32_t triangle = 0; triangle < triangleCount; ++triangle )
					{
						if ( m_stop.step() )
						{
							return false;
						}

						for ( const int corner : {2, 1, 0} )
						{
							// Corner indices count from 0 within the surface, so they are tested
							// against this surface's vertex count.
							const auto vertexIndex = bytesAs< int32_t >(triangles.data() + static_cast< size_t >(triangle) * 12 + static_cast< size_t >(corner) * 4);

							if ( vertexIndex < 0 || vertexIndex >= vertexCount )
							{
								return failure("loadMD3(), triangle vertex index out of range !");
							}

							const auto * vertex = vertices.data() + static_cast< size_t >(vertexIndex) * 8;
							constexpr float Unit{1.0F / 64.0F};
							// Positions are fixed-point with 64 steps per unit: a raw 128 is 2.0
							// in the file's units, and 0.02 after the scaling in the call below.
							const std::array< float, 3 > position{bytesAs< int16_t >(vertex) * Unit, bytesAs< int16_t >(vertex + 2) * Unit, bytesAs< int16_t >(vertex + 4) * Unit};
							constexpr float Step{0.024543693F};
							// The normal is packed as two angles of one byte each, and Step is a
							// full turn divided by 256, so 64 means a quarter turn. Bytes 0 and 0
							// give the engine normal (0, 1, 0), which is the file's z axis.
							const auto longitude = static_cast< float >(std::to_integer< uint8_t >(vertex[6])) * Step;
							const auto latitude = static_cast< float >(std::to_integer< uint8_t >(vertex[7])) * Step;
							/* Already in engine axes. */
							const Vector3 normal{std::sin(latitude) * std::sin(longitude), std::cos(longitude), std::cos(latitude) * std::sin(longitude)};
							const auto * coordinates = textureCoordinates.data() + static_cast< size_t >(vertexIndex) * 8;

							// Calls the engine-axes version because the normal is already
							// converted; emitCorner() would permute its axes a second time. The
							// position is converted here for the same reason.
							emitEngineCorner(builder, toEngine(position) * vertex_data_t(0.01), normal, {bytesAs< float >(coordinates), bytesAs< float >(coordinates + 4)});
						}
					}

					surfaceStart += field< int32_t >(surface, 104);
				}

				builder.endConstruction();

				return true;
			}

			/** @brief Reads the first frame of an MDL model into the shape (built onto what it holds). */
			bool
			loadMDL (IO::ByteStream & stream, ShapeType & shape)
			{
				std::array< std::byte, 84 > header{};

				// As in loadMD2(), the skin size must be positive because it is used as a divisor;
				// it also enters the size of the pictures to skip.
				if ( !stream.read(header.data(), header.size()) || field< int32_t >(header, 52) < 1 || field< int32_t >(header, 56) < 1 )
				{
					return failure("loadMDL(), unreadable header or a skin size that is not positive !");
				}

				std::array< float, 6 > scaleTranslate{};
				// Scale and translation stand once in the header and hold for the whole model,
				// unlike MD2, where each frame has its own.
				std::memcpy(scaleTranslate.data(), header.data() + 8, sizeof(scaleTranslate));

				const auto skinCount = field< int32_t >(header, 48);
				const auto skinWidth = field< int32_t >(header, 52);
				const auto skinHeight = field< int32_t >(header, 56);
				const auto vertexCount = field< int32_t >(header, 60);
				const auto triangleCount = field< int32_t >(header, 64);
				const auto frameCount = field< int32_t >(header, 68);

				if ( exceedsStream(stream, declared(skinCount)) )
				{
					return failure("readStream(), skin count exceeds the stream size !");
				}

				if ( exceedsStream(stream, declared(vertexCount)) )
				{
					return failure("readStream(), texcoord count exceeds the stream size !");
				}

				if ( exceedsStream(stream, declared(triangleCount)) )
				{
					return failure("readStream(), triangle count exceeds the stream size !");
				}

				if ( exceedsStream(stream, declared(frameCount)) )
				{
					return failure("readStream(), frame count exceeds the stream size !");
				}

				// The pictures are not kept. They still have to be walked, because the tables that
				// follow have no offset in the header and are found by reading on from here.
				for ( int32_t skin = 0; skin < skinCount; ++skin )
				{
					int32_t group = 0;
					uint64_t pictures = 1;

					if ( !stream.read(&group, sizeof(group)) )
					{
						return failure("loadMDL(), truncated file !");
					}

					if ( group != 0 )
					{
						int32_t count = 0;

						// A group needs at least one picture. The count is also bounded by the
						// stream size before it enters the products below.
						if ( !stream.read(&count, sizeof(count)) || count < 1 || exceedsStream(stream, declared(count)) )
						{
							return failure("loadMDL(), invalid skin group !");
						}

						pictures = static_cast< uint64_t >(count);

						if ( !skip(stream, pictures * 4) )
						{
							return failure("loadMDL(), truncated file !");
						}
					}

					// Three factors of up to 31 bits can exceed 64 bits, and a wrapped product
					// might look small enough to pass. At one byte per pixel, a group of 2
					// pictures of 64 by 32 skips 4096 bytes.
					const auto pictureSize = checkedProduct({pictures, static_cast< uint64_t >(skinWidth), static_cast< uint64_t >(skinHeight)});

					if ( !pictureSize || exceedsStream(stream, *pictureSize) || !skip(stream, *pictureSize) )
					{
						return failure("loadMDL(), skin size exceeds the stream size !");
					}
				}

				std::vector< std::byte > textureCoordinates;
				std::vector< std::byte > triangles;

				// Texture coordinates take 12 bytes (seam flag, s, t) and there is one per vertex;
				// a triangle takes 16 (front flag and three indices). The order of the two reads
				// is the order in the file.
				if ( !readBytes(stream, declared(vertexCount) * 12, textureCoordinates) || !readBytes(stream, declared(triangleCount) * 16, triangles) )
				{
					return failure("loadMDL(), truncated file !");
				}

				std::vector< std::byte > firstFrame;

				for ( int32_t frame = 0; frame < frameCount; ++frame )
				{
					if ( m_stop.step() )
					{
						return false;
					}

					if ( exceedsStream(stream, declared(vertexCount)) )
					{
						return failure("loadMDL(), vertex count exceeds the stream size !");
					}

					// The vertex records start 24 bytes into a simple frame and take 4 bytes each,
					// so 100 vertices make 424 bytes.
					const auto simpleFrameSize = 24 + declared(vertexCount) * 4;
					int32_t type = 0;

					if ( !stream.read(&type, sizeof(type)) )
					{
						return failure("loadMDL(), truncated file !");
					}

					std::vector< std::byte > frameBytes;

					if ( type == 0 )
					{
						if ( !readBytes(stream, simpleFrameSize, frameBytes) )
						{
							return failure("loadMDL(), truncated file !");
						}
					}
					else
					{
						int32_t count = 0;

						if ( !stream.read(&count, sizeof(count)) || count < 1 || exceedsStream(stream, declared(count)) )
						{
							return failure("loadMDL(), invalid frame group !");
						}

						// A group puts 8 bytes and then 4 more per frame before its first simple
						// frame.
						if ( !skip(stream, declared(count) * 4 + 8) )
						{
							return failure("loadMDL(), truncated file !");
						}

						if ( !readBytes(stream, simpleFrameSize, frameBytes) )
						{
							return failure("loadMDL(), frame group exceeds the stream size !");
						}

						// The first frame of the group has just been read, so count - 1 remain;
						// count is at least 1, so the subtraction cannot wrap. With 3 frames of
						// 424 bytes, 848 are skipped.
						const auto rest = checkedProduct({declared(count) - 1, simpleFrameSize});

						if ( !rest || exceedsStream(stream, *rest) || !skip(stream, *rest) )
						{
							return failure("loadMDL(), frame group exceeds the stream size !");
						}
					}

					// When the first entry is a group, its first simple frame is the one kept.
					// Later entries are still walked, so a truncated file is refused.
					if ( frame == 0 )
					{
						firstFrame.assign(frameBytes.begin() + 24, frameBytes.end());
					}
				}

				if ( triangleCount < 1 )
				{
					return false;
				}

				ShapeBuilder< vertex_data_t, index_data_t > builder{shape, builderOptions()};
				beginBuilding(shape, builder, static_cast< uint64_t >(triangleCount));

				// With no frame there are no vertex records, and the lookups in firstFrame below
				// would have nothing to read.
				if ( frameCount < 1 )
				{
					return failure("loadMDL(), no frame to build the geometry from !");
				}

				for ( int32_t triangle = 0; triangle < triangleCount; ++triangle )
				{
					if ( m_stop.step() )
					{
						return false;
					}

					const auto * record = triangles.data() + static_cast< size_t >(triangle) * 16;
					const auto facesFront = bytesAs< int32_t >(record);

					for ( const int corner : {2, 1, 0} )
					{
						// The front flag fills the first 4 bytes, so corner 2 is read at byte 12.
						const auto vertexIndex = bytesAs< int32_t >(record + 4 + 4 * corner);

						if ( vertexIndex < 0 || vertexIndex >= vertexCount )
						{
							return failure("loadMDL(), triangle vertex index out of range !");
						}

						const auto * vertex = firstFrame.data() + static_cast< size_t >(vertexIndex) * 4;
						const auto normalIndex = std::to_integer< uint8_t >(vertex[3]);

						if ( normalIndex >= s_anorms.size() )
						{
							return failure("loadMDL(), normal index out of range !");
						}

						// The vertex index also selects the texture coordinate, as the table has
						// one entry per vertex.
						const auto * coordinates = textureCoordinates.data() + static_cast< size_t >(vertexIndex) * 12;
						const auto onSeam = bytesAs< int32_t >(coordinates);
						auto s = static_cast< float >(bytesAs< int32_t >(coordinates + 4));
						const auto t = static_cast< float >(bytesAs< int32_t >(coordinates + 8));

						// A vertex on the seam is stored once with its front position; a triangle
						// facing back needs it in the other half of the skin. On a skin 256 wide,
						// s = 10 becomes 138.
						if ( facesFront == 0 && onSeam != 0 )
						{
							s += static_cast< float >(skinWidth) / 2.0F;
						}

						// The added 0.5 aims at the middle of the pixel: s = 138 on a width of 256
						// gives 138.5 / 256, about 0.541.
						emitCorner(builder, decodePosition(vertex, scaleTranslate), s_anorms[normalIndex], {(s + 0.5F) / static_cast< float >(skinWidth), (t + 0.5F) / static_cast< float >(skinHeight)});
					}
				}

				builder.endConstruction();

				return true;
			}

			/**
			 * @brief Reads MD5 mesh text into a skinned shape in its bind pose (appended to the result's shape),
			 * with the skeleton of its joints and the skin binding the vertex influences to it.
			 * @param text The whole file. @param stream The same bytes, for the size guard.
			 */
			bool loadMD5 (std::string_view text, IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result);

			/** @brief A file position in engine axes (x, y, z from the file's y, z, x). */
			static Vector3 md5EngineAxes (const std::array< float, 3 > & file) { return Vector3{file[1], file[2], file[0]}; }

			/** @brief One vertex of a mesh in its bind pose, with its four strongest joint influences (renormalised when more). */
			static ShapeVertex< vertex_data_t > md5Vertex (const md5_vertex_t & fileVertex, const md5_mesh_t & mesh, const std::vector< md5_joint_t > & joints);

			/** @brief Reads one "mesh { ... }" block after its opening line; the failure message, or null. */
			const char * parseMD5Mesh (std::string_view text, size_t & offset, IO::ByteStream & stream, md5_mesh_t & mesh);

			/** @brief Checks the joint parents, weight joints, vertex weight ranges and triangle corners; the failure message, or null. */
			static const char * checkMD5References (const std::vector< md5_joint_t > & joints, const std::vector< md5_mesh_t > & meshes);

			/** @brief The engine rotation of an MD5 file orientation (x, y, z, w): its matrix re-expressed in engine axes. */
			static Math::Quaternion< vertex_data_t > md5ToEngineRotation (const std::array< float, 4 > & orientation) noexcept;

		private:

			// Returns false so that a caller can log and leave in a single return statement. The
			// silent exit on a stop must not go through it.
			static bool
			failure (std::string_view message)
			{
				Logging::log(Severity::Error, TracerTag, message);

				return false;
			}

			/* A declared int32 count; a negative one becomes huge and fails every size test. */
			[[nodiscard]]
			static constexpr uint64_t
			declared (int32_t count) noexcept
			{
				return static_cast< uint64_t >(static_cast< int64_t >(count));
			}

			// offset + sizeof(value_t) must stay within the array; nothing here tests it, so the
			// offsets are tied to the header sizes at the calls.
			template< typename value_t, size_t size_t_ >
			[[nodiscard]]
			static value_t
			field (const std::array< std::byte, size_t_ > & bytes, size_t offset) noexcept
			{
				return bytesAs< value_t >(bytes.data() + offset);
			}

			template< typename value_t >
			[[nodiscard]]
			static value_t
			bytesAs (const std::byte * bytes) noexcept
			{
				// Copied byte by byte because records in a file buffer need not be aligned for
				// value_t. The bytes are taken in the machine's own order, with no swap.
				value_t value;
				std::memcpy(&value, bytes, sizeof(value));

				return value;
			}

			// Multiplies in turn and answers nullopt at the first overflow, so a caller can tell
			// an impossible size from a real one. An empty list gives 1.
			[[nodiscard]]
			static std::optional< uint64_t >
			checkedProduct (std::initializer_list< uint64_t > factors) noexcept
			{
				uint64_t product = 1;

				for ( const auto factor : factors )
				{
					if ( __builtin_mul_overflow(product, factor, &product) )
					{
						return std::nullopt;
					}
				}

				return product;
			}

			static bool
			seekTo (IO::ByteStream & stream, int64_t offset)
			{
				// An offset equal to the size is accepted, which lets an empty table sit at the
				// very end. The sign is tested first, because the cast would turn a negative
				// offset into a huge one.
				return offset >= 0 && static_cast< uint64_t >(offset) <= stream.size() && stream.seek(offset, IO::ByteStream::FromStart) == offset;
			}

			static bool
			skip (IO::ByteStream & stream, uint64_t count)
			{
				const auto position = stream.tell();

				// The min() keeps the subtraction from wrapping if the position lies past the end.
				// At position 90 of 100 bytes, 10 can be skipped and 11 cannot. The count is
				// tested before the cast to int64_t, so a huge one does not become a negative
				// seek.
				return position >= 0 && count <= stream.size() - std::min(stream.size(), static_cast< uint64_t >(position)) && stream.seek(static_cast< int64_t >(count), IO::ByteStream::FromCurrent) >= 0;
			}

			/* Reads count bytes from the position; refuses (allocating nothing) when fewer remain. */
			static bool
			readBytes (IO::ByteStream & stream, uint64_t count, std::vector< std::byte > & bytes)
			{
				const auto position = stream.tell();

				if ( position < 0 || count > stream.size() - std::min(stream.size(), static_cast< uint64_t >(position)) )
				{
					return false;
				}

				// Comes after the test above, so a false size in a file cannot cause a large
				// allocation. The vector is overwritten from its start, which lets the MD3 loader
				// reuse it for each surface.
				bytes.resize(count);

				return stream.read(bytes.data(), count);
			}

			// Leaves the stream just after the bytes it read; the vector is not touched when the
			// seek fails.
			static bool
			readAt (IO::ByteStream & stream, int64_t offset, uint64_t count, std::vector< std::byte > & bytes)
			{
				return seekTo(stream, offset) && readBytes(stream, count, bytes);
			}

			/* File axes (x, y, z) to engine axes (y, z, x). */
			[[nodiscard]]
			static Vector3
			toEngine (const std::array< float, 3 > & file) noexcept
			{
				return {file[1], file[2], file[0]};
			}

			[[nodiscard]]
			static std::array< float, 3 >
			decodePosition (const std::byte * vertex, const std::array< float, 6 > & scaleTranslate) noexcept
			{
				std::array< float, 3 > position{};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// Each axis is one byte, stretched by the scale and then moved: byte 100 with
					// scale 0.5 and translation -20 gives 30. The result is still in file axes and
					// units.
					position[axis] = static_cast< float >(std::to_integer< uint8_t >(vertex[axis])) * scaleTranslate[axis] + scaleTranslate[3 + axis];
				}

				return position;
			}

			/* The builder options of every binary loader: shared vertices, white colour, texture coordinates required. */
			[[nodiscard]]
			static ShapeBuilderOptions< vertex_data_t >
			builderOptions () noexcept
			{
				ShapeBuilderOptions< vertex_data_t > options;
				options.globalVertexColor = {1, 1, 1, 1};
				options.globalNormal = {0, 0, -1};
				options.textureCoordinatesMultiplier = {1, 1, 1};
				options.secondaryTextureCoordinatesMultiplier = {1, 1, 1};
				options.enableTextureCoordinates = true;
				options.useGlobalVertexColor = true;
				options.shareVertices = true;

				return options;
			}

			/* Reserves three vertices and colours per triangle and starts the construction. */
			static void
			beginBuilding (ShapeType & shape, ShapeBuilder< vertex_data_t, index_data_t > & builder, uint64_t triangleCount)
			{
				// The clamp keeps the cast from cutting the count and leaves room for three
				// vertices per triangle: a 16-bit index type stops at 21845 triangles.
				shape.reserveData(static_cast< index_data_t >(std::min< uint64_t >(triangleCount, std::numeric_limits< index_data_t >::max() / 3)));
				// Corners are then taken in threes, so a loader has to emit exactly three per
				// triangle.
				builder.beginConstruction(ConstructionMode::Triangles);
			}

			static void
			emitEngineCorner (ShapeBuilder< vertex_data_t, index_data_t > & builder, const Vector3 & position, const Vector3 & normal, const std::array< float, 2 > & textureCoordinates)
			{
				builder.setPosition(position);
				builder.setNormal(normal);
				builder.setTextureCoordinates(Vector3{textureCoordinates[0], textureCoordinates[1], 0});
				// Must come last: the position, normal and texture coordinates set above belong to
				// the vertex created here.
				builder.newVertex();
			}

			/* A corner given in file axes and units. */
			static void
			emitCorner (ShapeBuilder< vertex_data_t, index_data_t > & builder, const std::array< float, 3 > & position, const std::array< float, 3 > & normal, const std::array< float, 2 > & textureCoordinates)
			{
				// Applies the change of axes to both vectors, but the scale to the position alone,
				// so the normal keeps its length.
				emitEngineCorner(builder, toEngine(position) * vertex_data_t(0.01), toEngine(normal), textureCoordinates);
			}

			/* The read's stop token, looked at along its loops. */
			StopPoll m_stop{std::stop_token{}};
	};


	// The order of the entries is part of the file formats, since MD2 and MDL vertices store a
	// position in this table. Entry 5, (0, 0, 1), is the file's up direction and becomes (0, 1, 0)
	// through toEngine().
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	const std::array< std::array< float, 3 >, 162 > FileFormatMDx< vertex_data_t, index_data_t >::s_anorms{{
		{-0.525731F, 0.000000F, 0.850651F},
		{-0.442863F, 0.238856F, 0.864188F},
		{-0.295242F, 0.000000F, 0.955423F},
		{-0.309017F, 0.500000F, 0.809017F},
		{-0.162460F, 0.262866F, 0.951056F},
		{0.000000F, 0.000000F, 1.000000F},
		{0.000000F, 0.850651F, 0.525731F},
		{-0.147621F, 0.716567F, 0.681718F},
		{0.147621F, 0.716567F, 0.681718F},
		{0.000000F, 0.525731F, 0.850651F},
		{0.309017F, 0.500000F, 0.809017F},
		{0.525731F, 0.000000F, 0.850651F},
		{0.295242F, 0.000000F, 0.955423F},
		{0.442863F, 0.238856F, 0.864188F},
		{0.162460F, 0.262866F, 0.951056F},
		{-0.681718F, 0.147621F, 0.716567F},
		{-0.809017F, 0.309017F, 0.500000F},
		{-0.587785F, 0.425325F, 0.688191F},
		{-0.850651F, 0.525731F, 0.000000F},
		{-0.864188F, 0.442863F, 0.238856F},
		{-0.716567F, 0.681718F, 0.147621F},
		{-0.688191F, 0.587785F, 0.425325F},
		{-0.500000F, 0.809017F, 0.309017F},
		{-0.238856F, 0.864188F, 0.442863F},
		{-0.425325F, 0.688191F, 0.587785F},
		{-0.716567F, 0.681718F, -0.147621F},
		{-0.500000F, 0.809017F, -0.309017F},
		{-0.525731F, 0.850651F, 0.000000F},
		{0.000000F, 0.850651F, -0.525731F},
		{-0.238856F, 0.864188F, -0.442863F},
		{0.000000F, 0.955423F, -0.295242F},
		{-0.262866F, 0.951056F, -0.162460F},
		{0.000000F, 1.000000F, 0.000000F},
		{0.000000F, 0.955423F, 0.295242F},
		{-0.262866F, 0.951056F, 0.162460F},
		{0.238856F, 0.864188F, 0.442863F},
		{0.262866F, 0.951056F, 0.162460F},
		{0.500000F, 0.809017F, 0.309017F},
		{0.238856F, 0.864188F, -0.442863F},
		{0.262866F, 0.951056F, -0.162460F},
		{0.500000F, 0.809017F, -0.309017F},
		{0.850651F, 0.525731F, 0.000000F},
		{0.716567F, 0.681718F, 0.147621F},
		{0.716567F, 0.681718F, -0.147621F},
		{0.525731F, 0.850651F, 0.000000F},
		{0.425325F, 0.688191F, 0.587785F},
		{0.864188F, 0.442863F, 0.238856F},
		{0.688191F, 0.587785F, 0.425325F},
		{0.809017F, 0.309017F, 0.500000F},
		{0.681718F, 0.147621F, 0.716567F},
		{0.587785F, 0.425325F, 0.688191F},
		{0.955423F, 0.295242F, 0.000000F},
		{1.000000F, 0.000000F, 0.000000F},
		{0.951056F, 0.162460F, 0.262866F},
		{0.850651F, -0.525731F, 0.000000F},
		{0.955423F, -0.295242F, 0.000000F},
		{0.864188F, -0.442863F, 0.238856F},
		{0.951056F, -0.162460F, 0.262866F},
		{0.809017F, -0.309017F, 0.500000F},
		{0.681718F, -0.147621F, 0.716567F},
		{0.850651F, 0.000000F, 0.525731F},
		{0.864188F, 0.442863F, -0.238856F},
		{0.809017F, 0.309017F, -0.500000F},
		{0.951056F, 0.162460F, -0.262866F},
		{0.525731F, 0.000000F, -0.850651F},
		{0.681718F, 0.147621F, -0.716567F},
		{0.681718F, -0.147621F, -0.716567F},
		{0.850651F, 0.000000F, -0.525731F},
		{0.809017F, -0.309017F, -0.500000F},
		{0.864188F, -0.442863F, -0.238856F},
		{0.951056F, -0.162460F, -0.262866F},
		{0.147621F, 0.716567F, -0.681718F},
		{0.309017F, 0.500000F, -0.809017F},
		{0.425325F, 0.688191F, -0.587785F},
		{0.442863F, 0.238856F, -0.864188F},
		{0.587785F, 0.425325F, -0.688191F},
		{0.688191F, 0.587785F, -0.425325F},
		{-0.147621F, 0.716567F, -0.681718F},
		{-0.309017F, 0.500000F, -0.809017F},
		{0.000000F, 0.525731F, -0.850651F},
		{-0.525731F, 0.000000F, -0.850651F},
		{-0.442863F, 0.238856F, -0.864188F},
		{-0.295242F, 0.000000F, -0.955423F},
		{-0.162460F, 0.262866F, -0.951056F},
		{0.000000F, 0.000000F, -1.000000F},
		{0.295242F, 0.000000F, -0.955423F},
		{0.162460F, 0.262866F, -0.951056F},
		{-0.442863F, -0.238856F, -0.864188F},
		{-0.309017F, -0.500000F, -0.809017F},
		{-0.162460F, -0.262866F, -0.951056F},
		{0.000000F, -0.850651F, -0.525731F},
		{-0.147621F, -0.716567F, -0.681718F},
		{0.147621F, -0.716567F, -0.681718F},
		{0.000000F, -0.525731F, -0.850651F},
		{0.309017F, -0.500000F, -0.809017F},
		{0.442863F, -0.238856F, -0.864188F},
		{0.162460F, -0.262866F, -0.951056F},
		{0.238856F, -0.864188F, -0.442863F},
		{0.500000F, -0.809017F, -0.309017F},
		{0.425325F, -0.688191F, -0.587785F},
		{0.716567F, -0.681718F, -0.147621F},
		{0.688191F, -0.587785F, -0.425325F},
		{0.587785F, -0.425325F, -0.688191F},
		{0.000000F, -0.955423F, -0.295242F},
		{0.000000F, -1.000000F, 0.000000F},
		{0.262866F, -0.951056F, -0.162460F},
		{0.000000F, -0.850651F, 0.525731F},
		{0.000000F, -0.955423F, 0.295242F},
		{0.238856F, -0.864188F, 0.442863F},
		{0.262866F, -0.951056F, 0.162460F},
		{0.500000F, -0.809017F, 0.309017F},
		{0.716567F, -0.681718F, 0.147621F},
		{0.525731F, -0.850651F, 0.000000F},
		{-0.238856F, -0.864188F, -0.442863F},
		{-0.500000F, -0.809017F, -0.309017F},
		{-0.262866F, -0.951056F, -0.162460F},
		{-0.850651F, -0.525731F, 0.000000F},
		{-0.716567F, -0.681718F, -0.147621F},
		{-0.716567F, -0.681718F, 0.147621F},
		{-0.525731F, -0.850651F, 0.000000F},
		{-0.500000F, -0.809017F, 0.309017F},
		{-0.238856F, -0.864188F, 0.442863F},
		{-0.262866F, -0.951056F, 0.162460F},
		{-0.864188F, -0.442863F, 0.238856F},
		{-0.809017F, -0.309017F, 0.500000F},
		{-0.688191F, -0.587785F, 0.425325F},
		{-0.681718F, -0.147621F, 0.716567F},
		{-0.442863F, -0.238856F, 0.864188F},
		{-0.587785F, -0.425325F, 0.688191F},
		{-0.309017F, -0.500000F, 0.809017F},
		{-0.147621F, -0.716567F, 0.681718F},
		{-0.425325F, -0.688191F, 0.587785F},
		{-0.162460F, -0.262866F, 0.951056F},
		{0.442863F, -0.238856F, 0.864188F},
		{0.162460F, -0.262866F, 0.951056F},
		{0.309017F, -0.500000F, 0.809017F},
		{0.147621F, -0.716567F, 0.681718F},
		{0.000000F, -0.525731F, 0.850651F},
		{0.425325F, -0.688191F, 0.587785F},
		{0.587785F, -0.425325F, 0.688191F},
		{0.688191F, -0.587785F, 0.425325F},
		{-0.955423F, 0.295242F, 0.000000F},
		{-0.951056F, 0.162460F, 0.262866F},
		{-1.000000F, 0.000000F, 0.000000F},
		{-0.850651F, 0.000000F, 0.525731F},
		{-0.955423F, -0.295242F, 0.000000F},
		{-0.951056F, -0.162460F, 0.262866F},
		{-0.864188F, 0.442863F, -0.238856F},
		{-0.951056F, 0.162460F, -0.262866F},
		{-0.809017F, 0.309017F, -0.500000F},
		{-0.864188F, -0.442863F, -0.238856F},
		{-0.951056F, -0.162460F, -0.262866F},
		{-0.809017F, -0.309017F, -0.500000F},
		{-0.681718F, 0.147621F, -0.716567F},
		{-0.681718F, -0.147621F, -0.716567F},
		{-0.850651F, 0.000000F, -0.525731F},
		{-0.688191F, 0.587785F, -0.425325F},
		{-0.587785F, 0.425325F, -0.688191F},
		{-0.425325F, 0.688191F, -0.587785F},
		{-0.425325F, -0.688191F, -0.587785F},
		{-0.587785F, -0.425325F, -0.688191F},
		{-0.688191F, -0.587785F, -0.425325F}
	}};

	// Keeps files that include this header from instantiating this combination themselves; one
	// source file has to hold the matching explicit instantiation. Other template arguments are
	// still instantiated where they are used, which is why the MD5 definitions are included below.
	extern template class FileFormatMDx< float, uint32_t >;
}

#include "FileFormatMD5.hpp"

