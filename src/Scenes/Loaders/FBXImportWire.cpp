/*
 * Carries an imported FBX scene across a byte boundary. importBytes runs assimp on bytes held in
 * memory, encodeScene or encodeFailure turns the outcome into one answer, and decode rebuilds an
 * aiScene or an error text from it. Writing goes through Writer and reading through Reader, and
 * each write function has a read function that must take the same fields in the same order, since
 * the answer holds no field tags. The entry sizes declared between the two halves follow that
 * layout too, so a change to one field touches the writer, the reader and the size together.
 */
#include "FBXImportWire.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <type_traits>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/metadata.h>

namespace Ovl::Scenes::Loaders::FBX::Wire
{
	// Vectors and matrices are copied as raw ai_real values, and VectorSize (3 * 4) and MatrixSize
	// (16 * 4) count four bytes for each. A double-precision assimp would break both the layout
	// and these sizes.
	static_assert(sizeof(ai_real) == sizeof(float), "the answer carries assimp's single-precision values");

	namespace
	{
		using Bytes = std::shared_ptr< const std::vector< std::byte > >;

		/** @brief The bytes of the one file the importer may open. */
		class MemoryStream final : public Assimp::IOStream
		{
			public:

				explicit MemoryStream (Bytes bytes) noexcept : m_bytes{std::move(bytes)} { }

				// Returns whole items, as fread does, and leaves a partial item at the end unread.
				// With 10 bytes left, a size of 4 and a count of 5, available is 2, so 8 bytes are
				// copied and 2 is returned.
				size_t
				Read (void * buffer, size_t size, size_t count) override
				{
					if ( size == 0 || count == 0 )
					{
						return 0;
					}

					// The division bounds the count before anything is multiplied, so taken * size
					// can't exceed the bytes left. Seek and Read keep m_position at or below the
					// size, so the subtraction doesn't wrap.
					const size_t available = (m_bytes->size() - m_position) / size;
					const size_t taken = std::min(count, available);
					std::memcpy(buffer, m_bytes->data() + m_position, taken * size);
					m_position += taken * size;

					return taken;
				}

				size_t Write (const void * /*buffer*/, size_t /*size*/, size_t /*count*/) override { return 0; }

				aiReturn
				Seek (size_t offset, aiOrigin origin) override
				{
					/* Every target is checked against the bytes before any sum is formed (no wrap-around). */
					const auto size = m_bytes->size();
					size_t target = 0;

					switch ( origin )
					{
						case aiOrigin_SET :
							if ( offset > size )
							{
								return aiReturn_FAILURE;
							}

							target = offset;
							break;

						case aiOrigin_CUR :
							// The offset is compared with the distance to the end instead of
							// adding it to the position first. At position 90 of 100 bytes, an
							// offset of 10 lands exactly on the end and 11 is refused. As the
							// offset is unsigned, this origin moves forward only.
							if ( offset > size - m_position )
							{
								return aiReturn_FAILURE;
							}

							target = m_position + offset;
							break;

						case aiOrigin_END :
							if ( offset > size )
							{
								return aiReturn_FAILURE;
							}

							// The offset counts backwards from the end: 0 gives the end itself and
							// the full size gives the first byte.
							target = size - offset;
							break;

						default :
							return aiReturn_FAILURE;
					}

					m_position = target;

					return aiReturn_SUCCESS;
				}

				[[nodiscard]] size_t Tell () const override { return m_position; }

				[[nodiscard]] size_t FileSize () const override { return m_bytes->size(); }

				void Flush () override { }

			private:

				Bytes m_bytes;
				// Invariant: never above the size of m_bytes. A refused Seek leaves it where it
				// was.
				size_t m_position{0};
		};

		/** @brief Opens the named file only (from bytes already read and checked against the cap), nothing else. */
		class SingleFileSystem final : public Assimp::IOSystem
		{
			public:

				SingleFileSystem (std::string name, Bytes bytes) noexcept : m_name{std::move(name)}, m_bytes{std::move(bytes)} { }

				// The comparison is byte for byte, with no path clean-up, so the importer must ask
				// for exactly the string given to the constructor.
				bool Exists (const char * file) const override { return file != nullptr && m_name == file; }

				[[nodiscard]] char getOsSeparator () const override { return '/'; }

				Assimp::IOStream *
				Open (const char * file, const char * mode) override
				{
					// Modes that would create or append are refused here. Any other mode opens the
					// stream, but its Write still stores nothing and returns 0.
					if ( !this->Exists(file) || mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr )
					{
						return nullptr;
					}

					// Each opening gets its own position and shares the bytes, so several streams
					// can be read independently. The caller gives the stream back through Close,
					// which deletes it.
					return new MemoryStream{m_bytes};
				}

				void Close (Assimp::IOStream * stream) override { delete stream; }

			private:

				std::string m_name;
				Bytes m_bytes;
		};

		/* ---- Writing. ---- */

		class Writer final
		{
			public:

				template< typename value_t >
				void
				put (const value_t & value)
				{
					// Values go out in the machine's own representation, with no byte-order
					// conversion. The encoder and decoder must therefore agree on endianness and
					// on the size of each type.
					static_assert(std::is_trivially_copyable_v< value_t >);
					m_out.append(reinterpret_cast< const char * >(&value), sizeof(value));
				}

				void u8 (uint8_t value) { this->put(value); }

				void u32 (uint32_t value) { this->put(value); }

				void
				raw (const void * data, size_t size)
				{
					if ( size > 0 )
					{
						m_out.append(static_cast< const char * >(data), size);
					}
				}

				// Writes a 32-bit length and then the bytes, without a closing zero. Text above
				// the limit is cut, not refused, and the length written is the cut one: 300 bytes
				// under a limit of 200 give a length of 200 and 200 bytes.
				void
				text (std::string_view value, uint32_t limit)
				{
					const auto length = static_cast< uint32_t >(std::min< size_t >(value.size(), limit));
					this->u32(length);
					this->raw(value.data(), length);
				}

				// The length is clipped before the view is formed, so a string claiming more than
				// MaxNameLength is neither read past that point nor refused by Reader::name.
				void name (const aiString & value) { this->text({value.data, std::min< size_t >(value.length, MaxNameLength)}, MaxNameLength); }

				void vector (const aiVector3D & value) { this->put(value.x); this->put(value.y); this->put(value.z); }

				void
				matrix (const aiMatrix4x4 & value)
				{
					for ( unsigned row = 0; row < 4; ++row )
					{
						for ( unsigned column = 0; column < 4; ++column )
						{
							this->put(value[row][column]);
						}
					}
				}

				/** @brief A list of count entries from an array that may be null (written empty then). */
				template< typename entry_t, typename write_t >
				void
				list (const entry_t * entries, unsigned count, write_t write)
				{
					// The count written must be the number of entries that follow. A null array
					// with a nonzero count is therefore written as 0, or the reader would take the
					// next fields for entries.
					const auto written = entries != nullptr ? count : 0U;
					this->u32(written);

					for ( unsigned index = 0; index < written; ++index )
					{
						write(entries[index]);
					}
				}

				// Moves the buffer out, so this is the last call on a Writer.
				[[nodiscard]] std::string take () noexcept { return std::move(m_out); }

			private:

				std::string m_out;
		};

		// Each entry is a key, a type byte and then a value whose size depends on that type.
		// Missing metadata and empty metadata both come out as a count of 0.
		void
		writeMetadata (Writer & out, const aiMetadata * data)
		{
			const auto count = data != nullptr && data->mKeys != nullptr && data->mValues != nullptr ? data->mNumProperties : 0U;
			out.u32(count);

			for ( unsigned index = 0; index < count; ++index )
			{
				const auto & entry = data->mValues[index];
				out.name(data->mKeys[index]);
				/* Only the numbers are carried with their values; any other entry keeps its key as an empty string. */
				const auto type = entry.mData != nullptr && entry.mType <= AI_DOUBLE ? entry.mType : AI_AISTRING;
				out.u8(static_cast< uint8_t >(type));

				switch ( type )
				{
					// A bool is written as one byte of 0 or 1, which is what the reader takes
					// whatever the size of bool is.
					case AI_BOOL : out.u8(*static_cast< const bool * >(entry.mData) ? 1 : 0); break;
					case AI_INT32 : out.put(*static_cast< const int32_t * >(entry.mData)); break;
					case AI_UINT64 : out.put(*static_cast< const uint64_t * >(entry.mData)); break;
					case AI_FLOAT : out.put(*static_cast< const float * >(entry.mData)); break;
					case AI_DOUBLE : out.put(*static_cast< const double * >(entry.mData)); break;
					// The string type ends up here: the key and type byte are the whole entry,
					// which gives the minimum of 5 bytes in MetadataEntrySize.
					default : break;
				}
			}
		}

		void
		writeTexture (Writer & out, const aiTexture * texture)
		{
			static const aiTexture Empty{};
			const auto & source = texture != nullptr ? *texture : Empty;
			// In assimp a height of 0 marks an embedded image file, and mWidth is then its size in
			// bytes, not a width in pixels. For a texture of texels the width is written as 0
			// while the height is kept.
			const bool compressed = source.mHeight == 0 && source.pcData != nullptr;
			out.u32(compressed ? source.mWidth : 0U);
			out.u32(source.mHeight);
			out.raw(source.achFormatHint, sizeof(source.achFormatHint));
			out.name(source.mFilename);

			/* Only encoded bytes are read from a texture; texels are never carried. */
			if ( compressed )
			{
				out.raw(source.pcData, source.mWidth);
			}
		}

		void
		writeMaterial (Writer & out, const aiMaterial * material)
		{
			const auto count = material != nullptr && material->mProperties != nullptr ? material->mNumProperties : 0U;
			out.u32(count);

			for ( unsigned index = 0; index < count; ++index )
			{
				static const aiMaterialProperty Empty{};
				const auto * property = material->mProperties[index];
				// A null property, or one without data, is written from the empty one so that the
				// number of entries still matches the count already written.
				const auto & source = property != nullptr && property->mData != nullptr ? *property : Empty;
				out.name(source.mKey);
				out.u32(source.mSemantic);
				out.u32(source.mIndex);
				out.u32(static_cast< uint32_t >(source.mType));
				out.u32(source.mData != nullptr ? source.mDataLength : 0U);
				out.raw(source.mData, source.mData != nullptr ? source.mDataLength : 0U);
			}
		}

		// Carries positions, normals, the first texture coordinate channel, faces and bones. Other
		// mesh data, such as colours, tangents or further channels, is not written and keeps its
		// default in the decoded mesh.
		void
		writeMesh (Writer & out, const aiMesh * mesh)
		{
			static const aiMesh Empty{};
			const auto & source = mesh != nullptr ? *mesh : Empty;
			// This one count also governs the normals and texture coordinates, which have no count
			// of their own. Without positions it is 0, and the presence flags are then followed by
			// no vectors.
			const auto vertices = source.mVertices != nullptr ? source.mNumVertices : 0U;
			out.name(source.mName);
			out.u32(source.mMaterialIndex);
			out.u32(vertices);
			out.u8(source.mNormals != nullptr ? 1 : 0);
			out.u8(source.mTextureCoords[0] != nullptr ? 1 : 0);
			out.u32(source.mNumUVComponents[0]);

			for ( unsigned index = 0; index < vertices; ++index )
			{
				out.vector(source.mVertices[index]);
			}

			for ( unsigned index = 0; source.mNormals != nullptr && index < vertices; ++index )
			{
				out.vector(source.mNormals[index]);
			}

			for ( unsigned index = 0; source.mTextureCoords[0] != nullptr && index < vertices; ++index )
			{
				out.vector(source.mTextureCoords[0][index]);
			}

			out.list(source.mFaces, source.mNumFaces, [&out] (const aiFace & face) {
				out.list(face.mIndices, face.mNumIndices, [&out] (unsigned vertex) { out.u32(vertex); });
			});
			out.list(source.mBones, source.mNumBones, [&out] (const aiBone * bone) {
				static const aiBone EmptyBone{};
				const auto & boneSource = bone != nullptr ? *bone : EmptyBone;
				// A null bone is written as a flag of 0 followed by a full but empty entry. Every
				// bone thus has the same layout, and its place in the list is kept.
				out.u8(bone != nullptr ? 1 : 0);
				out.name(boneSource.mName);
				out.matrix(boneSource.mOffsetMatrix);
				out.list(boneSource.mWeights, boneSource.mNumWeights, [&out] (const aiVertexWeight & weight) {
					out.u32(weight.mVertexId);
					out.put(weight.mWeight);
				});
			});
		}

		// Writes the tree depth first: a node, its mesh indices, the number of children, then each
		// child in full. The depth of the root is 0.
		void
		writeNode (Writer & out, const aiNode & node, uint32_t depth)
		{
			out.name(node.mName);
			out.matrix(node.mTransformation);
			out.list(node.mMeshes, node.mNumMeshes, [&out] (unsigned mesh) { out.u32(mesh); });
			/* The tree is cut below the deepest level an answer may hold; null children are left out. */
			const auto children = node.mChildren != nullptr && depth < MaxNodeDepth ? node.mNumChildren : 0U;
			// The count must leave out the null children that the loop below skips. Children A,
			// null, B give a count of 2 followed by A and B. When children is 0 the range is
			// empty, even if the array is null.
			const auto present = static_cast< uint32_t >(std::count_if(node.mChildren, node.mChildren + children, [] (const aiNode * child) { return child != nullptr; }));
			out.u32(present);

			for ( unsigned index = 0; index < children; ++index )
			{
				if ( node.mChildren[index] != nullptr )
				{
					writeNode(out, *node.mChildren[index], depth + 1);
				}
			}
		}

		void
		writeAnimation (Writer & out, const aiAnimation * animation)
		{
			static const aiAnimation Empty{};
			const auto & source = animation != nullptr ? *animation : Empty;
			out.name(source.mName);
			out.put(source.mDuration);
			out.put(source.mTicksPerSecond);
			out.list(source.mChannels, source.mNumChannels, [&out] (const aiNodeAnim * channel) {
				static const aiNodeAnim EmptyChannel{};
				const auto & channelSource = channel != nullptr ? *channel : EmptyChannel;
				// Same scheme as for bones: the flag tells a null channel from an empty one, and
				// the remaining fields are written either way.
				out.u8(channel != nullptr ? 1 : 0);
				out.name(channelSource.mNodeName);
				out.list(channelSource.mPositionKeys, channelSource.mNumPositionKeys, [&out] (const aiVectorKey & key) { out.put(key.mTime); out.vector(key.mValue); });
				out.list(channelSource.mRotationKeys, channelSource.mNumRotationKeys, [&out] (const aiQuatKey & key) {
					out.put(key.mTime);
					// Components go out by name as w, x, y, z, and readChannel takes them in this
					// order.
					out.put(key.mValue.w);
					out.put(key.mValue.x);
					out.put(key.mValue.y);
					out.put(key.mValue.z);
				});
				out.list(channelSource.mScalingKeys, channelSource.mNumScalingKeys, [&out] (const aiVectorKey & key) { out.put(key.mTime); out.vector(key.mValue); });
			});
		}

		/* ---- Reading. ---- */

		/** @brief A cursor over the answer; the first fault is kept and every later read fails. */
		class Reader final
		{
			public:

				explicit Reader (std::span< const std::byte > bytes) noexcept : m_bytes{bytes} { }

				[[nodiscard]] bool failed () const noexcept { return !m_reason.empty(); }

				[[nodiscard]] const std::string & reason () const noexcept { return m_reason; }

				[[nodiscard]] size_t left () const noexcept { return m_bytes.size() - m_position; }

				// Always returns false, so a caller can report a fault and leave in one statement.
				// Later faults don't replace the first reason, which names the real cause, while
				// the callers above may each add their own.
				bool
				fail (const std::string & reason)
				{
					if ( m_reason.empty() )
					{
						m_reason = reason + " (at byte " + std::to_string(m_position) + ")";
					}

					return false;
				}

				// All reading ends up here. The position moves only after a successful copy, so it
				// never passes the end and left() can't wrap.
				bool
				raw (void * target, size_t size, const char * what)
				{
					if ( this->failed() )
					{
						return false;
					}

					if ( size > this->left() )
					{
						return this->fail(std::string{"truncated in "} + what);
					}

					// An empty string or list may come with a null target, which memcpy must not
					// be given even for 0 bytes.
					if ( size > 0 )
					{
						std::memcpy(target, m_bytes.data() + m_position, size);
					}

					m_position += size;

					return true;
				}

				template< typename value_t >
				bool
				get (value_t & value, const char * what)
				{
					static_assert(std::is_trivially_copyable_v< value_t >);

					return this->raw(&value, sizeof(value), what);
				}

				/** @brief A count of entries of at least minimumSize bytes each, checked against the bytes left. */
				bool
				count (uint32_t & value, size_t minimumSize, const char * what)
				{
					if ( !this->get(value, what) )
					{
						return false;
					}

					// Ties the size of later allocations to the bytes actually received. With 100
					// bytes left and 12 bytes for each entry, 8 is accepted and 9 is refused
					// before any array is made.
					if ( minimumSize > 0 && value > this->left() / minimumSize )
					{
						return this->fail("a count of " + std::to_string(value) + " " + what + " for " + std::to_string(this->left()) + " bytes left");
					}

					return true;
				}

				bool
				text (std::string & value, uint32_t limit, const char * what)
				{
					uint32_t length = 0;

					if ( !this->get(length, what) )
					{
						return false;
					}

					// Checked before the resize, so a false length can't cause a large allocation.
					if ( length > limit )
					{
						return this->fail(std::string{"a "} + what + " of " + std::to_string(length) + " bytes, above " + std::to_string(limit));
					}

					value.resize(length);

					return this->raw(value.data(), length, what);
				}

				bool
				name (aiString & value, const char * what)
				{
					std::string text;

					if ( !this->text(text, MaxNameLength, what) )
					{
						return false;
					}

					/* Kept byte for byte, inner zeros included (assimp's length counts them). */
					value.length = static_cast< ai_uint32 >(text.size());
					std::memcpy(value.data, text.data(), text.size());
					// The closing zero needs one byte more than the text, so MaxNameLength must
					// stay below the size of aiString's buffer.
					value.data[text.size()] = '\0';

					return true;
				}

				bool
				vector (aiVector3D & value, const char * what)
				{
					return this->get(value.x, what) && this->get(value.y, what) && this->get(value.z, what);
				}

				bool
				matrix (aiMatrix4x4 & value, const char * what)
				{
					for ( unsigned row = 0; row < 4; ++row )
					{
						for ( unsigned column = 0; column < 4; ++column )
						{
							if ( !this->get(value[row][column], what) )
							{
								return false;
							}
						}
					}

					return true;
				}

				/** @brief A list into a new array of its count (attached before it is filled, so that a fault frees it). */
				template< typename entry_t, typename read_t >
				bool
				array (entry_t *& entries, unsigned & count, size_t minimumSize, const char * what, read_t read)
				{
					uint32_t size = 0;

					if ( !this->count(size, minimumSize, what) )
					{
						return false;
					}

					// An empty list leaves the pointer and the count untouched, so a new object
					// keeps its null array and its count of 0.
					if ( size == 0 )
					{
						return true;
					}

					// The braces set every entry to its default, null for pointers. If reading
					// stops at entry 3 of 10, the owner's destructor can still walk all 10,
					// because the unread ones hold nothing to free.
					entries = new entry_t[size]{};
					count = size;

					for ( uint32_t index = 0; index < size; ++index )
					{
						if ( !read(entries[index]) )
						{
							return false;
						}
					}

					return true;
				}

			private:

				std::span< const std::byte > m_bytes;
				size_t m_position{0};
				std::string m_reason;
		};

		/* The smallest size of each entry as written (a string or a list is at least its 32-bit length). */
		constexpr size_t VectorSize{12};
		// Sixteen 4-byte values, as Writer::matrix puts them.
		constexpr size_t MatrixSize{64};
		constexpr size_t MetadataEntrySize{4 + 1};
		constexpr size_t TextureEntrySize{4 + 4 + 9 + 4};
		// Key length, semantic, index, type and data length at 4 bytes each, plus 1 because the
		// reader refuses a property without data.
		constexpr size_t PropertyEntrySize{4 + 4 + 4 + 4 + 4 + 1};
		// In the order written: name length, material index, vertex count, the two presence flags,
		// the component count, then the face and bone counts, 26 bytes in all. Too large a value
		// here would refuse valid answers.
		constexpr size_t MeshEntrySize{4 + 4 + 4 + 1 + 1 + 4 + 4 + 4};
		constexpr size_t FaceEntrySize{4};
		constexpr size_t BoneEntrySize{1 + 4 + MatrixSize + 4};
		constexpr size_t WeightEntrySize{8};
		constexpr size_t NodeEntrySize{4 + MatrixSize + 4 + 4};
		constexpr size_t AnimationEntrySize{4 + 8 + 8 + 4};
		constexpr size_t ChannelEntrySize{1 + 4 + 4 + 4 + 4};
		constexpr size_t VectorKeySize{8 + VectorSize};
		// The time is an 8-byte double, followed by four 4-byte components.
		constexpr size_t QuaternionKeySize{8 + 16};

		bool
		readMetadata (Reader & in, aiScene & scene)
		{
			uint32_t count = 0;

			if ( !in.count(count, MetadataEntrySize, "metadata entries") )
			{
				return false;
			}

			if ( count == 0 )
			{
				return true;
			}

			// Attached to the scene at once, so that a fault in a later entry frees it with the
			// scene. The count of 0 was handled above and leaves mMetaData null.
			scene.mMetaData = aiMetadata::Alloc(count);

			for ( uint32_t index = 0; index < count; ++index )
			{
				aiString key;
				uint8_t type = 0;

				if ( !in.name(key, "metadata key") || !in.get(type, "metadata entry") )
				{
					return false;
				}

				const auto set = [&] (const auto & value) { return scene.mMetaData->Set(index, std::string{key.data, key.length}, value); };
				bool done = false;

				switch ( type )
				{
					case AI_BOOL : { uint8_t value = 0; done = in.get(value, "metadata value") && set(value != 0); } break;
					case AI_INT32 : { int32_t value = 0; done = in.get(value, "metadata value") && set(value); } break;
					case AI_UINT64 : { uint64_t value = 0; done = in.get(value, "metadata value") && set(value); } break;
					case AI_FLOAT : { float value = 0; done = in.get(value, "metadata value") && set(value); } break;
					case AI_DOUBLE : { double value = 0; done = in.get(value, "metadata value") && set(value); } break;
					case AI_AISTRING : done = set(aiString{}); break;
					default : return in.fail("a metadata entry of type " + std::to_string(type));
				}

				if ( !done )
				{
					// Reached when the value is truncated or when Set() refuses the entry. In the
					// first case the truncation is already recorded and stays the reported reason.
					return in.fail("a metadata entry not taken");
				}

				/* Set() stores the key from a std::string; the exact bytes are kept. */
				scene.mMetaData->mKeys[index] = key;
			}

			return true;
		}

		bool
		readTexture (Reader & in, aiTexture *& texture)
		{
			texture = new aiTexture{};
			uint32_t width = 0;

			if ( !in.count(width, 1, "texture bytes") || !in.get(texture->mHeight, "texture") || !in.raw(texture->achFormatHint, sizeof(texture->achFormatHint), "texture") || !in.name(texture->mFilename, "texture name") )
			{
				return false;
			}

			texture->achFormatHint[sizeof(texture->achFormatHint) - 1] = '\0';

			// Bytes are carried only for encoded images, whose height is 0, so both values being
			// nonzero contradicts what writeTexture produces.
			if ( width > 0 && texture->mHeight != 0 )
			{
				return in.fail("texels carried for a texture of height " + std::to_string(texture->mHeight));
			}

			texture->mWidth = width;

			if ( width == 0 )
			{
				return true;
			}

			// The first check ran before the height, the hint and the name were taken. A width of
			// 30 with 40 bytes left passes it, but those fields use at least 4 + 9 + 4 = 17,
			// leaving 23, so it is refused here before the allocation.
			if ( width > in.left() )
			{
				return in.fail("a texture of " + std::to_string(width) + " bytes for " + std::to_string(in.left()) + " bytes left");
			}

			// Rounds up to whole texels, as pcData is an array of them. An image of 10 bytes takes
			// (10 + 3) / 4 = 3 texels, and the two spare bytes stay zero.
			texture->pcData = new aiTexel[(static_cast< size_t >(width) + sizeof(aiTexel) - 1) / sizeof(aiTexel)]{};

			return in.raw(texture->pcData, width, "texture bytes");
		}

		/** @brief Whether a property's bytes have the layout its type gives (what assimp's getters read from them). */
		[[nodiscard]]
		bool
		propertyLayoutValid (uint32_t type, const std::vector< char > & data)
		{
			const auto size = data.size();

			switch ( type )
			{
				case aiPTI_Float :
				case aiPTI_Integer :
					return size % 4 == 0;

				case aiPTI_Double :
					return size % 8 == 0;

				case aiPTI_Buffer :
					return size >= 4;

				case aiPTI_String : {
					/* A 32-bit length, the bytes and their closing zero. */
					if ( size < 5 )
					{
						return false;
					}

					uint32_t length = 0;
					std::memcpy(&length, data.data(), sizeof(length));

					// The sum is formed in size_t so that it can't wrap in 32 bits. For "abc" the
					// data is 4 + 3 + 1 = 8 bytes and the length 3, so 3 + 5 == 8 holds.
					return length <= MaxNameLength && size_t{length} + 5 == size && data.back() == '\0';
				}

				default :
					return false;
			}
		}

		bool
		readMaterial (Reader & in, aiMaterial *& material)
		{
			material = new aiMaterial{};
			uint32_t count = 0;

			if ( !in.count(count, PropertyEntrySize, "material properties") )
			{
				return false;
			}

			for ( uint32_t index = 0; index < count; ++index )
			{
				aiString key;
				uint32_t semantic = 0;
				uint32_t textureIndex = 0;
				uint32_t type = 0;
				uint32_t length = 0;

				if ( !in.name(key, "property key") || !in.get(semantic, "property") || !in.get(textureIndex, "property") || !in.get(type, "property") || !in.count(length, 1, "property bytes") )
				{
					return false;
				}

				// The length was checked against the bytes left, so this buffer can't be larger
				// than the rest of the answer.
				std::vector< char > data(length);

				if ( !in.raw(data.data(), length, "property bytes") )
				{
					return false;
				}

				// Checked before assimp receives the property, because its getters interpret the
				// bytes by type and trust the lengths stored within them.
				if ( length == 0 || !propertyLayoutValid(type, data) )
				{
					return in.fail("a property '" + std::string{key.C_Str()} + "' of type " + std::to_string(type) + " and " + std::to_string(length) + " bytes");
				}

				if ( material->AddBinaryProperty(data.data(), length, key.C_Str(), semantic, textureIndex, static_cast< aiPropertyTypeInfo >(type)) != aiReturn_SUCCESS )
				{
					return in.fail("a property '" + std::string{key.C_Str()} + "' not taken");
				}
			}

			return true;
		}

		bool
		readVectors (Reader & in, aiVector3D *& vectors, unsigned count, const char * what)
		{
			// The vertex count was checked for one array only. Positions, normals and texture
			// coordinates each take 12 bytes for every vertex, so each must be checked again
			// against what is left.
			if ( count > in.left() / VectorSize )
			{
				return in.fail("a count of " + std::to_string(count) + " " + what + " for " + std::to_string(in.left()) + " bytes left");
			}

			vectors = new aiVector3D[count];

			for ( unsigned index = 0; index < count; ++index )
			{
				if ( !in.vector(vectors[index], what) )
				{
					return false;
				}
			}

			return true;
		}

		bool
		readBone (Reader & in, aiBone *& bone)
		{
			uint8_t present = 0;

			if ( !in.get(present, "bone") )
			{
				return false;
			}

			bone = new aiBone{};

			if ( !in.name(bone->mName, "bone name") || !in.matrix(bone->mOffsetMatrix, "bone") )
			{
				return false;
			}

			const bool read = in.array(bone->mWeights, bone->mNumWeights, WeightEntrySize, "weights", [&in] (aiVertexWeight & weight) {
				return in.get(weight.mVertexId, "weight") && in.get(weight.mWeight, "weight");
			});

			// The whole entry has to be read before it is dropped, otherwise the cursor would stop
			// inside it and the next bone would start at the wrong byte. The result of the read is
			// still returned, so a fault in a placeholder fails the decode.
			if ( present == 0 )
			{
				/* A null bone of the importer's list stays null. */
				delete bone;
				bone = nullptr;
			}

			return read;
		}

		bool
		readMesh (Reader & in, aiMesh *& mesh)
		{
			mesh = new aiMesh{};
			uint32_t vertices = 0;
			uint8_t hasNormals = 0;
			uint8_t hasUVs = 0;

			if ( !in.name(mesh->mName, "mesh name") || !in.get(mesh->mMaterialIndex, "mesh") || !in.count(vertices, VectorSize, "vertices") ||
				!in.get(hasNormals, "mesh") || !in.get(hasUVs, "mesh") || !in.get(mesh->mNumUVComponents[0], "mesh") )
			{
				return false;
			}

			mesh->mNumVertices = vertices;

			if ( vertices > 0 && !readVectors(in, mesh->mVertices, vertices, "positions") )
			{
				return false;
			}

			// The flag alone decides, even with 0 vertices: the array is then empty but not null,
			// so the mesh keeps the information that it had normals.
			if ( hasNormals != 0 && !readVectors(in, mesh->mNormals, vertices, "normals") )
			{
				return false;
			}

			if ( hasUVs != 0 && !readVectors(in, mesh->mTextureCoords[0], vertices, "texture coordinates") )
			{
				return false;
			}

			const bool faces = in.array(mesh->mFaces, mesh->mNumFaces, FaceEntrySize, "faces", [&in] (aiFace & face) {
				uint32_t count = 0;

				if ( !in.count(count, 4, "face indices") )
				{
					return false;
				}

				if ( count > MaxFaceIndices )
				{
					return in.fail("a face of " + std::to_string(count) + " indices, above " + std::to_string(MaxFaceIndices));
				}

				if ( count == 0 )
				{
					return true;
				}

				// Left uninitialised because the copy below fills it. The count is already known
				// to fit the bytes left.
				face.mIndices = new unsigned[count];
				face.mNumIndices = count;

				return in.raw(face.mIndices, count * sizeof(unsigned), "face indices");
			});

			return faces && in.array(mesh->mBones, mesh->mNumBones, BoneEntrySize, "bones", [&in] (aiBone *& bone) { return readBone(in, bone); });
		}

		bool
		readNode (Reader & in, aiNode & node, uint32_t depth)
		{
			// Bounds the recursion, and so the stack, whatever the answer holds. A node at depth
			// MaxNodeDepth is still accepted, and writeNode writes such a node without children,
			// so its own output passes.
			if ( depth > MaxNodeDepth )
			{
				return in.fail("a node tree deeper than " + std::to_string(MaxNodeDepth) + " levels");
			}

			if ( !in.name(node.mName, "node name") || !in.matrix(node.mTransformation, "node") )
			{
				return false;
			}

			if ( !in.array(node.mMeshes, node.mNumMeshes, 4, "node meshes", [&in] (unsigned & mesh) { return in.get(mesh, "node meshes"); }) )
			{
				return false;
			}

			return in.array(node.mChildren, node.mNumChildren, NodeEntrySize, "children", [&in, &node, depth] (aiNode *& child) {
				child = new aiNode{};
				// The parent link isn't in the answer but is rebuilt here. The child already sits
				// in the parent's array while it is read, so a fault deeper down frees it with the
				// tree.
				child->mParent = &node;

				return readNode(in, *child, depth + 1);
			});
		}

		bool
		readVectorKey (Reader & in, aiVectorKey & key)
		{
			return in.get(key.mTime, "key") && in.vector(key.mValue, "key");
		}

		// Reads the name and then the position, rotation and scaling keys. The chain stops at the
		// first failure, and a channel flagged as null is read in full before it is dropped, as in
		// readBone.
		bool
		readChannel (Reader & in, aiNodeAnim *& channel)
		{
			uint8_t present = 0;

			if ( !in.get(present, "channel") )
			{
				return false;
			}

			channel = new aiNodeAnim{};
			const bool read = in.name(channel->mNodeName, "channel name") &&
				in.array(channel->mPositionKeys, channel->mNumPositionKeys, VectorKeySize, "position keys", [&in] (aiVectorKey & key) { return readVectorKey(in, key); }) &&
				in.array(channel->mRotationKeys, channel->mNumRotationKeys, QuaternionKeySize, "rotation keys", [&in] (aiQuatKey & key) {
					return in.get(key.mTime, "key") && in.get(key.mValue.w, "key") && in.get(key.mValue.x, "key") && in.get(key.mValue.y, "key") && in.get(key.mValue.z, "key");
				}) &&
				in.array(channel->mScalingKeys, channel->mNumScalingKeys, VectorKeySize, "scaling keys", [&in] (aiVectorKey & key) { return readVectorKey(in, key); });

			if ( present == 0 )
			{
				delete channel;
				channel = nullptr;
			}

			return read;
		}

		bool
		readAnimation (Reader & in, aiAnimation *& animation)
		{
			animation = new aiAnimation{};

			return in.name(animation->mName, "animation name") && in.get(animation->mDuration, "animation") && in.get(animation->mTicksPerSecond, "animation") &&
				in.array(animation->mChannels, animation->mNumChannels, ChannelEntrySize, "channels", [&in] (aiNodeAnim *& channel) { return readChannel(in, channel); });
		}
	}

	const aiScene *
	importBytes (Assimp::Importer & importer, const std::string & name, std::shared_ptr< const std::vector< std::byte > > bytes, unsigned int flags)
	{
		// The importer owns the handler from here on and deletes it, and the handler keeps the
		// bytes alive for as long as it exists. The name must be the one passed to ReadFile, since
		// no other file can be opened.
		importer.SetIOHandler(new SingleFileSystem{name, std::move(bytes)});
		importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
		/* Every corner keeps its own vertex: nothing is joined or split beyond what the reader does. */
		importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
		importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);

		// The scene belongs to the importer and is gone once that is destroyed, so encode it
		// before then. The result is null when the import fails, with the error text held by the
		// importer.
		return importer.ReadFile(name, flags);
	}

	// The parts are a bit mask that covers only textures, materials and meshes. Metadata, nodes
	// and animations are written in any case, and a part left out becomes an empty list, so the
	// layout stays the same for decode.
	std::string
	encodeScene (const aiScene & scene, uint32_t parts)
	{
		Writer out;
		out.raw(Magic.data(), Magic.size());
		out.u8(AnswerScene);
		writeMetadata(out, scene.mMetaData);

		const bool materials = (parts & Materials) != 0;
		// Textures follow the Materials bit, having none of their own.
		out.list(materials ? scene.mTextures : nullptr, scene.mNumTextures, [&out] (const aiTexture * texture) { writeTexture(out, texture); });
		out.list(materials ? scene.mMaterials : nullptr, scene.mNumMaterials, [&out] (const aiMaterial * material) { writeMaterial(out, material); });
		out.list((parts & Meshes) != 0 ? scene.mMeshes : nullptr, scene.mNumMeshes, [&out] (const aiMesh * mesh) { writeMesh(out, mesh); });

		// The root has no list count in front of it, so this flag tells the reader whether a node
		// follows.
		out.u8(scene.mRootNode != nullptr ? 1 : 0);

		if ( scene.mRootNode != nullptr )
		{
			writeNode(out, *scene.mRootNode, 0);
		}

		out.list(scene.mAnimations, scene.mNumAnimations, [&out] (const aiAnimation * animation) { writeAnimation(out, animation); });

		return out.take();
	}

	std::string
	encodeFailure (std::string_view error)
	{
		Writer out;
		out.raw(Magic.data(), Magic.size());
		out.u8(AnswerFailure);
		out.text(error, MaxErrorLength);

		return out.take();
	}

	// Returns true for any well-formed answer, including one that reports a failed import; the
	// caller tells them apart by decoded.scene and decoded.error. False means that the bytes
	// themselves were refused, with the cause in reason.
	bool
	decode (std::span< const std::byte > answer, Decoded & decoded, std::string & reason)
	{
		decoded = {};
		Reader in{answer};
		std::array< char, Magic.size() > magic{};
		uint8_t kind = 0;

		if ( !in.raw(magic.data(), magic.size(), "the header") || !in.get(kind, "the header") )
		{
			reason = in.reason();

			return false;
		}

		if ( std::string_view{magic.data(), magic.size()} != Magic || kind > AnswerFailure )
		{
			reason = "not an answer of the importer";

			return false;
		}

		if ( kind == AnswerFailure )
		{
			if ( !in.text(decoded.error, MaxErrorLength, "error text") )
			{
				reason = in.reason();

				return false;
			}
		}
		else
		{
			// Owns everything read below. Each reader attaches an object to its parent before
			// filling it, so leaving early frees the partial scene.
			auto scene = std::make_unique< aiScene >();
			uint8_t hasRoot = 0;
			// The && chain fixes the order of reading, which must be that of encodeScene, and
			// stops at the first fault.
			const bool read = readMetadata(in, *scene) &&
				in.array(scene->mTextures, scene->mNumTextures, TextureEntrySize, "textures", [&in] (aiTexture *& texture) { return readTexture(in, texture); }) &&
				in.array(scene->mMaterials, scene->mNumMaterials, 4, "materials", [&in] (aiMaterial *& material) { return readMaterial(in, material); }) &&
				in.array(scene->mMeshes, scene->mNumMeshes, MeshEntrySize, "meshes", [&in] (aiMesh *& mesh) { return readMesh(in, mesh); }) &&
				in.get(hasRoot, "the root") &&
				(hasRoot == 0 || (scene->mRootNode = new aiNode{}, readNode(in, *scene->mRootNode, 0))) &&
				in.array(scene->mAnimations, scene->mNumAnimations, AnimationEntrySize, "animations", [&in] (aiAnimation *& animation) { return readAnimation(in, animation); });

			if ( !read )
			{
				reason = in.reason();

				return false;
			}

			decoded.scene = std::move(scene);
		}

		// Applies to both kinds of answer. Bytes left over mean that the two sides disagree on the
		// layout, so even a scene that was read completely is discarded.
		if ( in.left() != 0 )
		{
			reason = std::to_string(in.left()) + " bytes after the answer";
			decoded = {};

			return false;
		}

		return true;
	}
}
