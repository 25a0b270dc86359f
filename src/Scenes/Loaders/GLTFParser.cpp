#include "GLTFParser.Internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include <meshoptimizer.h>

#include "Base/IO.hpp"
#include "Base/LargePages.hpp"
#include "Base/Network/URI.hpp"
#include "Base/String.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::GLTF
{
	Asset::Asset ()
	{
		meshSkins.max_load_factor(1.0F);
		meshRootTransforms.max_load_factor(1.0F);
		meshMaxJoints.max_load_factor(1.0F);
	}

	Asset::Asset (Asset &&) noexcept = default;
	Asset & Asset::operator= (Asset &&) noexcept = default;

	Asset::~Asset ()
	{
		/* Everything derived goes before the document it was read from. */
		sceneData = {};
		nodeClips.clear();
		skeletalClips.clear();
		meshMaxJoints.clear();
		meshRootTransforms.clear();
		meshSkins.clear();
		skins.clear();
		meshes.clear();
		meshoptCache.reset();
		gltf.reset();
	}

	namespace
	{
		constexpr uint32_t GLBMagic{0x46546C67};
		constexpr uint32_t GLBChunkJSON{0x4E4F534A};
		constexpr uint32_t GLBChunkBIN{0x004E4942};

		[[nodiscard]]
		uint32_t
		readU32 (std::span< const std::byte > bytes, size_t offset) noexcept
		{
			uint32_t value = 0;
			std::memcpy(&value, bytes.data() + offset, sizeof(value));

			return value;
		}

		/** @brief The JSON chunk and the first BIN chunk of a GLB container, every chunk within the file and aligned. */
		bool
		splitGLB (std::span< const std::byte > data, std::string_view & json, std::optional< std::span< const std::byte > > & binary, std::string & error)
		{
			if ( data.size() < GLBHeaderBytes + GLBChunkHeaderBytes )
			{
				error = "the GLB container is shorter than its header";

				return false;
			}

			if ( readU32(data, 0) != GLBMagic || readU32(data, 4) != 2 )
			{
				error = "the file is not a GLB container of version 2";

				return false;
			}

			const uint64_t length = readU32(data, 8);

			if ( length > data.size() || length < GLBHeaderBytes + GLBChunkHeaderBytes )
			{
				error = "the GLB container declares " + std::to_string(length) + " bytes where the file holds " + std::to_string(data.size());

				return false;
			}

			uint64_t offset = GLBHeaderBytes;
			size_t chunkIndex = 0;

			while ( offset < length )
			{
				if ( length - offset < GLBChunkHeaderBytes )
				{
					error = "the chunk #" + std::to_string(chunkIndex) + " of the GLB container is cut in its header";

					return false;
				}

				const uint64_t chunkLength = readU32(data, offset);
				const auto chunkType = readU32(data, offset + 4);
				offset += GLBChunkHeaderBytes;

				if ( chunkLength > length - offset )
				{
					error = "the chunk #" + std::to_string(chunkIndex) + " of the GLB container declares " + std::to_string(chunkLength) + " bytes where " + std::to_string(length - offset) + " remain in the container";

					return false;
				}

				if ( chunkLength % 4 != 0 )
				{
					error = "the chunk #" + std::to_string(chunkIndex) + " of the GLB container (" + std::to_string(chunkLength) + " bytes) is not 4-byte aligned within the file";

					return false;
				}

				const auto chunk = data.subspan(offset, chunkLength);

				if ( chunkIndex == 0 )
				{
					if ( chunkType != GLBChunkJSON )
					{
						error = "the first chunk of the GLB container is not JSON";

						return false;
					}

					json = {reinterpret_cast< const char * >(chunk.data()), chunk.size()};
				}
				else if ( chunkType == GLBChunkBIN && !binary )
				{
					binary = chunk;
				}

				offset += chunkLength;
				++chunkIndex;
			}

			return true;
		}

		/** @brief Reads the first length bytes of an open file into out (sized to them); false, out cleared, when it holds fewer. */
		template< typename bytes_t >
		bool
		readFromStart (int descriptor, uint64_t length, bytes_t & out)
		{
			out.resize(length);
			uint64_t done = 0;

			while ( done < length )
			{
				const auto got = ::pread(descriptor, out.data() + done, length - done, static_cast< off_t >(done));

				if ( got < 0 && errno == EINTR )
				{
					continue;
				}

				if ( got <= 0 )
				{
					out.clear();

					return false;
				}

				done += static_cast< uint64_t >(got);
			}

			return true;
		}

		/** @brief Why readBeneath() read nothing. */
		enum class BeneathRead : uint8_t
		{
			Read,
			/** @brief It cannot be opened beneath the directory, is no regular file, or its read failed. */
			Unreadable,
			/** @brief It holds fewer bytes than asked. */
			Shorter,
			/** @brief It, or what it is declared to hold, is past the limit (the refusal traced, naming the file). */
			PastLimit
		};

		/**
		 * @brief Reads the first wanted bytes of a regular file opened beneath directory (the whole file without wanted),
		 * after its size on disk and its declared size (declared, else wanted) are held against the limit, so that a
		 * sparse file of gigabytes costs nothing.
		 */
		BeneathRead
		readBeneath (const std::filesystem::path & directory, const std::filesystem::path & relative, std::optional< uint64_t > wanted, uint64_t declared, const Base::IO::ReadLimit & limit, std::vector< std::byte > & out)
		{
			const auto file = Base::IO::openBeneath(directory, relative, O_RDONLY | O_NONBLOCK);

			if ( !file.isOpen() )
			{
				return BeneathRead::Unreadable;
			}

			struct stat status{};

			if ( ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) )
			{
				return BeneathRead::Unreadable;
			}

			const auto size = static_cast< uint64_t >(status.st_size);

			if ( const auto refusal = Base::IO::readLimitRefusal(directory / relative, std::max(size, declared), limit); refusal.has_value() )
			{
				TraceError{TracerTag} << *refusal;

				return BeneathRead::PastLimit;
			}

			const auto length = wanted.value_or(size);

			if ( size < length || size < declared )
			{
				return BeneathRead::Shorter;
			}

			return readFromStart(file.get(), length, out) ? BeneathRead::Read : BeneathRead::Unreadable;
		}

		/** @brief The base64 text of a data URI; nothing when the URI is not a base64 data URI. */
		[[nodiscard]]
		std::optional< std::string_view >
		dataURIPayload (std::string_view uri) noexcept
		{
			const auto comma = uri.find(',');

			if ( !uri.starts_with("data:") || comma == std::string_view::npos || !uri.substr(0, comma).ends_with(";base64") )
			{
				return std::nullopt;
			}

			return uri.substr(comma + 1);
		}

		/** @brief Trace helper: one refusal of parse(). */
		std::nullopt_t
		refuse (const std::string & message)
		{
			TraceError{TracerTag} << message;

			return std::nullopt;
		}

		/** @brief True when the text lies within the bytes. */
		[[nodiscard]]
		bool
		liesWithin (std::span< const std::byte > bytes, std::string_view text) noexcept
		{
			const auto * first = reinterpret_cast< const std::byte * >(text.data());

			return !bytes.empty() && first >= bytes.data() && first <= bytes.data() + bytes.size() && text.size() <= static_cast< size_t >(bytes.data() + bytes.size() - first);
		}

		/**
		 * @brief Decodes a base64 data URI where the document's own bytes hold its text: from its payload's first byte
		 * rounded down to 4 (within its header, so that the accessors' values stay aligned). Its offset there and the
		 * count decoded; nothing when the document does not hold the text (or the URI is not base64).
		 */
		[[nodiscard]]
		std::optional< std::pair< uint64_t, uint64_t > >
		decodeInPlace (Document & document, std::string_view uri) noexcept
		{
			const auto payload = dataURIPayload(uri);
			const std::span< std::byte > held = document.container.empty() ? std::span< std::byte >{document.readContainer} : std::span< std::byte >{document.container};

			if ( !payload || !liesWithin(held, *payload) )
			{
				return std::nullopt;
			}

			/* The header ("data:;base64," at the least) lies before the payload: the 3 bytes at most gone back are its own. */
			const auto start = static_cast< uint64_t >(reinterpret_cast< const std::byte * >(payload->data()) - held.data()) & ~uint64_t{3};

			return std::pair{start, Base::String::decodeBase64(*payload, held.data() + start)};
		}

		/** @brief end = offset + length, or the largest value when it does not fit (then past any buffer). */
		[[nodiscard]]
		constexpr uint64_t
		rangeEnd (uint64_t offset, uint64_t length) noexcept
		{
			return length > std::numeric_limits< uint64_t >::max() - offset ? std::numeric_limits< uint64_t >::max() : offset + length;
		}

		/**
		 * @brief Which buffer views something reads: an accessor (its values, its sparse indices and values), an image
		 * or a Draco primitive; and every meshopt-compressed view, whose codec is checked whatever reads it. An index
		 * out of range is left to checkReferences().
		 */
		[[nodiscard]]
		std::vector< bool >
		viewsRead (const Document & document)
		{
			std::vector< bool > read(document.bufferViews.size(), false);

			for ( size_t index = 0; index < read.size(); ++index )
			{
				read[index] = document.bufferViews[index].meshopt.has_value();
			}
			const auto mark = [&read] (uint64_t index) {
				if ( index < read.size() )
				{
					read[index] = true;
				}
			};

			for ( const auto & accessor : document.accessors )
			{
				if ( accessor.bufferView )
				{
					mark(*accessor.bufferView);
				}

				if ( accessor.sparse && accessor.sparse->count != 0 )
				{
					mark(accessor.sparse->indicesBufferView);
					mark(accessor.sparse->valuesBufferView);
				}
			}

			for ( const auto & image : document.images )
			{
				if ( image.bufferView )
				{
					mark(*image.bufferView);
				}
			}

			for ( const auto & mesh : document.meshes )
			{
				for ( const auto & primitive : mesh.primitives )
				{
					if ( primitive.draco )
					{
						mark(primitive.draco->bufferView);
					}
				}
			}

			return read;
		}

		/**
		 * @brief How many bytes from its first the views that are read need of each buffer (a meshopt view needs its
		 * compressed range), at most its declared length: a view past it is refused by checkExtents().
		 */
		[[nodiscard]]
		std::vector< uint64_t >
		bytesRead (const Document & document)
		{
			std::vector< uint64_t > extents(document.buffers.size(), 0);
			const auto read = viewsRead(document);

			for ( size_t index = 0; index < document.bufferViews.size(); ++index )
			{
				const auto & view = document.bufferViews[index];
				const auto buffer = view.meshopt ? view.meshopt->buffer : view.buffer;
				const auto end = view.meshopt ? rangeEnd(view.meshopt->byteOffset, view.meshopt->byteLength) : rangeEnd(view.byteOffset, view.byteLength);

				if ( read[index] && buffer < extents.size() )
				{
					extents[buffer] = std::max(extents[buffer], std::min(end, document.buffers[buffer].byteLength));
				}
			}

			return extents;
		}

		/** @brief Loads every buffer; the GLB chunk in place when the document holds the file's bytes in its container. */
		bool
		loadBuffers (Document & document, const std::filesystem::path & directory, const std::optional< std::span< const std::byte > > & binary, const std::string & name, uint64_t maxFileSize)
		{
			const auto extents = bytesRead(document);

			for ( size_t index = 0; index < document.buffers.size(); ++index )
			{
				auto & buffer = document.buffers[index];
				const auto missing = [&] {
					TraceError{TracerTag} << "The buffer #" << index << " of '" << name << "' ('" << buffer.uri << "') is missing or shorter than its " << buffer.byteLength << " bytes, refused !";

					return false;
				};

				if ( !buffer.hasURI )
				{
					/* The GLB chunk backs the first buffer without a URI; another one has no bytes (a meshopt fallback). */
					if ( index == 0 && binary )
					{
						if ( binary->size() < buffer.byteLength )
						{
							return missing();
						}

						if ( const auto container = document.containerBytes(); !container.empty() )
						{
							buffer.containerOffset = static_cast< uint64_t >(binary->data() - container.data());
						}
						else
						{
							buffer.bytes.reserve(buffer.byteLength);
							Base::adviseLargePages(buffer.bytes.data(), buffer.bytes.capacity());
							buffer.bytes.assign(binary->begin(), binary->begin() + static_cast< std::ptrdiff_t >(buffer.byteLength));
						}

						buffer.loaded = true;
					}

					continue;
				}

				if ( buffer.uri.starts_with("data:") )
				{
					/* Decoded with no copy aside: a large one in place in the file's bytes when the document holds them,
					 * else into the buffer's bytes. */
					const auto lifted = std::exchange(buffer.liftedURI, {});

					if ( const auto inPlace = lifted.empty() ? std::nullopt : decodeInPlace(document, lifted) )
					{
						if ( inPlace->second < buffer.byteLength )
						{
							return missing();
						}

						buffer.containerOffset = inPlace->first;
						buffer.loaded = true;

						continue;
					}

					if ( !dataURIBytes(lifted.empty() ? std::string_view{buffer.uri} : lifted, buffer.bytes) || buffer.bytes.size() < buffer.byteLength )
					{
						return missing();
					}

					buffer.bytes.resize(buffer.byteLength);
					buffer.loaded = true;

					continue;
				}

				const auto path = confinedURI(buffer.uri, directory);

				if ( !path )
				{
					TraceError{TracerTag} << "The buffer #" << index << " of '" << name << "' has a uri outside of the asset's directory ('" << buffer.uri << "'), refused !";

					return false;
				}

				/* A file a view reads: its size and its declared length held against the cap before anything is read,
				 * then only the bytes from its first to the end of the last view read. One that no view reads is not
				 * opened. */
				if ( extents[index] != 0 )
				{
					switch ( readBeneath(directory, path->lexically_relative(directory), extents[index], buffer.byteLength, {"glTF buffer", maxFileSize, MaxFileSizeKey}, buffer.bytes) )
					{
						case BeneathRead::Read :
							break;

						case BeneathRead::PastLimit :
							TraceError{TracerTag} << "The buffer #" << index << " of '" << name << "' is refused !";

							return false;

						case BeneathRead::Unreadable :
						case BeneathRead::Shorter :
							return missing();
					}
				}

				buffer.loaded = true;
			}

			return true;
		}

		/** @brief The detail of the first broken reference, or nothing. */
		[[nodiscard]]
		std::optional< std::string >
		checkReferences (const Document & document)
		{
			const auto within = [] (const std::optional< uint64_t > & index, size_t count) { return !index || *index < count; };

			for ( size_t index = 0; index < document.accessors.size(); ++index )
			{
				const auto & accessor = document.accessors[index];

				if ( !within(accessor.bufferView, document.bufferViews.size()) )
				{
					return "the accessor #" + std::to_string(index) + " uses an out-of-range buffer view";
				}

				if ( accessor.sparse && (accessor.sparse->indicesBufferView >= document.bufferViews.size() || accessor.sparse->valuesBufferView >= document.bufferViews.size()) )
				{
					return "the sparse data of the accessor #" + std::to_string(index) + " uses an out-of-range buffer view";
				}
			}

			for ( size_t index = 0; index < document.animations.size(); ++index )
			{
				const auto & animation = document.animations[index];

				for ( const auto & channel : animation.channels )
				{
					if ( channel.sampler >= animation.samplers.size() )
					{
						return "a channel of the animation #" + std::to_string(index) + " uses an out-of-range sampler";
					}

					if ( !within(channel.node, document.nodes.size()) )
					{
						return "a channel of the animation #" + std::to_string(index) + " targets an out-of-range node";
					}
				}

				for ( const auto & sampler : animation.samplers )
				{
					if ( sampler.input >= document.accessors.size() || sampler.output >= document.accessors.size() )
					{
						return "a sampler of the animation #" + std::to_string(index) + " uses an out-of-range accessor";
					}
				}
			}

			for ( size_t index = 0; index < document.meshes.size(); ++index )
			{
				for ( const auto & primitive : document.meshes[index].primitives )
				{
					const auto badAttribute = std::any_of(primitive.attributes.begin(), primitive.attributes.end(), [&document] (const auto & attribute) { return attribute.second >= document.accessors.size(); });

					if ( badAttribute || !within(primitive.indices, document.accessors.size()) )
					{
						return "the mesh #" + std::to_string(index) + " uses an out-of-range accessor";
					}

					if ( primitive.draco && primitive.draco->bufferView >= document.bufferViews.size() )
					{
						return "the Draco data of the mesh #" + std::to_string(index) + " uses an out-of-range buffer view";
					}
				}
			}

			for ( size_t index = 0; index < document.nodes.size(); ++index )
			{
				const auto & node = document.nodes[index];

				if ( !within(node.mesh, document.meshes.size()) || !within(node.skin, document.skins.size()) )
				{
					return "the node #" + std::to_string(index) + " uses an out-of-range mesh or skin";
				}
			}

			for ( size_t index = 0; index < document.skins.size(); ++index )
			{
				if ( !within(document.skins[index].inverseBindMatrices, document.accessors.size()) )
				{
					return "the skin #" + std::to_string(index) + " uses an out-of-range accessor";
				}

				if ( document.skins[index].joints.empty() )
				{
					return "the skin #" + std::to_string(index) + " has no joint";
				}
			}

			for ( size_t index = 0; index < document.images.size(); ++index )
			{
				if ( !within(document.images[index].bufferView, document.bufferViews.size()) )
				{
					return "the image #" + std::to_string(index) + " uses an out-of-range buffer view";
				}
			}

			return std::nullopt;
		}

		[[nodiscard]]
		std::optional< std::string >
		checkHierarchy (const Document & document)
		{
			const auto count = document.nodes.size();
			std::vector< uint8_t > hasParent(count, 0);

			for ( size_t index = 0; index < count; ++index )
			{
				for ( const auto child : document.nodes[index].children )
				{
					if ( child >= count )
					{
						return "node #" + std::to_string(index) + " has an out-of-range child #" + std::to_string(child);
					}

					if ( hasParent[child] != 0 )
					{
						return "node #" + std::to_string(child) + " has more than one parent (or is its own ancestor)";
					}

					hasParent[child] = 1;
				}
			}

			/* Every node has at most one parent: a walk from the roots reaches each node once, or misses a cycle. */
			std::vector< uint64_t > stack;
			size_t reached = 0;

			for ( size_t index = 0; index < count; ++index )
			{
				if ( hasParent[index] == 0 )
				{
					stack.push_back(index);
				}
			}

			while ( !stack.empty() )
			{
				const auto node = stack.back();
				stack.pop_back();
				++reached;
				stack.insert(stack.end(), document.nodes[node].children.begin(), document.nodes[node].children.end());
			}

			if ( reached != count )
			{
				return std::to_string(count - reached) + " node(s) form a cycle";
			}

			return std::nullopt;
		}

		[[nodiscard]]
		uint64_t
		bufferSize (const Document & document, uint64_t buffer) noexcept
		{
			return document.bufferBytes(buffer).size();
		}

		/** @brief A range [offset, offset + length) inside size, tested without overflow. */
		[[nodiscard]]
		constexpr bool
		inside (uint64_t offset, uint64_t length, uint64_t size) noexcept
		{
			return length <= size && offset <= size - length;
		}

		/** @brief count elements of size bytes, each stride apart, from offset inside a length, without overflow. */
		[[nodiscard]]
		constexpr bool
		elementsInside (uint64_t offset, uint64_t count, uint64_t elementBytes, uint64_t stride, uint64_t length) noexcept
		{
			if ( count == 0 )
			{
				return true;
			}

			if ( elementBytes > length || offset > length - elementBytes )
			{
				return false;
			}

			return stride == 0 ? count == 1 : (length - elementBytes - offset) / stride >= count - 1;
		}

		[[nodiscard]]
		std::optional< std::string >
		checkMeshopt (const Document & document, size_t index, const MeshoptCompression & meshopt, const BufferView & view)
		{
			const auto name = "the meshopt-compressed buffer view #" + std::to_string(index);
			const auto size = bufferSize(document, meshopt.buffer);

			if ( !inside(meshopt.byteOffset, meshopt.byteLength, size) || meshopt.byteStride == 0 || meshopt.count > view.byteLength / meshopt.byteStride ||
				meshopt.count * meshopt.byteStride != view.byteLength )
			{
				return name + " is out of its buffer or of its declared size";
			}

			const auto stride = meshopt.byteStride;
			bool strideAllowed = false;

			switch ( meshopt.mode )
			{
				case MeshoptMode::Attributes :
					strideAllowed = stride % 4 == 0 && stride <= 256;
					break;

				case MeshoptMode::Triangles :
				case MeshoptMode::Indices :
					strideAllowed = stride == 2 || stride == 4;
					break;
			}

			switch ( meshopt.filter )
			{
				case MeshoptFilter::Octahedral :
					strideAllowed = strideAllowed && (stride == 4 || stride == 8);
					break;

				case MeshoptFilter::Quaternion :
					strideAllowed = strideAllowed && stride == 8;
					break;

				case MeshoptFilter::Exponential :
					strideAllowed = strideAllowed && stride % 4 == 0;
					break;

				case MeshoptFilter::Color :
					return name + " uses the COLOR filter, which this build's meshoptimizer (0.18) does not decode";

				case MeshoptFilter::None :
					break;
			}

			if ( !strideAllowed || (meshopt.filter != MeshoptFilter::None && meshopt.mode != MeshoptMode::Attributes) )
			{
				return name + " has a byte stride of " + std::to_string(stride) + " that its mode and filter do not allow";
			}

			if ( meshopt.mode == MeshoptMode::Triangles && meshopt.count % 3 != 0 )
			{
				return name + " holds " + std::to_string(meshopt.count) + " triangle indices, not a multiple of 3";
			}

			/* The vertex codec's header byte names its version: 0.18 decodes version 0 only. */
			if ( meshopt.mode == MeshoptMode::Attributes && meshopt.byteLength > 0 )
			{
				const auto header = std::to_integer< uint32_t >(document.bufferBytes(meshopt.buffer)[meshopt.byteOffset]);

				if ( (header & 0xF0U) == 0xA0U && (header & 0x0FU) != 0 )
				{
					return name + " uses the vertex codec version " + std::to_string(header & 0x0FU) + ", which this build's meshoptimizer (0.18) does not decode";
				}
			}

			return std::nullopt;
		}

		[[nodiscard]]
		std::optional< std::string >
		checkExtents (const Document & document)
		{
			const auto read = viewsRead(document);

			for ( size_t index = 0; index < document.bufferViews.size(); ++index )
			{
				const auto & view = document.bufferViews[index];

				/* A view nothing reads was not loaded: it lies within what its buffer declares. */
				if ( !read[index] )
				{
					const auto buffer = view.meshopt ? view.meshopt->buffer : view.buffer;
					const auto offset = view.meshopt ? view.meshopt->byteOffset : view.byteOffset;
					const auto length = view.meshopt ? view.meshopt->byteLength : view.byteLength;

					if ( buffer >= document.buffers.size() || !inside(offset, length, document.buffers[buffer].byteLength) )
					{
						return "the buffer view #" + std::to_string(index) + " is out of its buffer";
					}
				}
				else if ( view.meshopt )
				{
					if ( auto detail = checkMeshopt(document, index, *view.meshopt, view) )
					{
						return detail;
					}
				}
				else if ( !inside(view.byteOffset, view.byteLength, bufferSize(document, view.buffer)) )
				{
					return "the buffer view #" + std::to_string(index) + " is out of its buffer";
				}

				if ( view.byteStride && (*view.byteStride < 4 || *view.byteStride > 252 || *view.byteStride % 4 != 0) )
				{
					return "the buffer view #" + std::to_string(index) + " has the byte stride " + std::to_string(*view.byteStride) + ", not a multiple of 4 from 4 to 252";
				}
			}

			/* Draco primitives' accessors have no bytes of their own: their counts are held against the decoded bitstream
			 * before anything is sized on them. */
			std::unordered_set< uint64_t > dracoAccessors;

			for ( const auto & mesh : document.meshes )
			{
				for ( const auto & primitive : mesh.primitives )
				{
					if ( primitive.draco )
					{
						for ( const auto & attribute : primitive.attributes )
						{
							dracoAccessors.insert(attribute.second);
						}

						if ( primitive.indices )
						{
							dracoAccessors.insert(*primitive.indices);
						}
					}
				}
			}

			for ( size_t index = 0; index < document.accessors.size(); ++index )
			{
				const auto & accessor = document.accessors[index];
				const uint64_t elementBytes = elementSize(accessor.componentType, accessor.type);

				if ( accessor.bufferView && accessor.count != 0 )
				{
					const auto & view = document.bufferViews[*accessor.bufferView];
					const auto stride = view.byteStride.value_or(elementBytes);

					if ( stride < elementBytes || !elementsInside(accessor.byteOffset, accessor.count, elementBytes, stride, view.byteLength) )
					{
						return "the accessor #" + std::to_string(index) + " is out of its buffer view";
					}
				}
				else if ( !accessor.bufferView && accessor.count > MaxUnbackedAccessorBytes / elementBytes && !dracoAccessors.contains(index) )
				{
					return "the accessor #" + std::to_string(index) + " declares " + std::to_string(accessor.count) + " elements that no buffer view backs";
				}

				if ( accessor.sparse && accessor.sparse->count != 0 )
				{
					const auto & sparse = *accessor.sparse;
					const uint64_t indexBytes = componentSize(sparse.indicesComponentType);
					const auto & indices = document.bufferViews[sparse.indicesBufferView];
					const auto & values = document.bufferViews[sparse.valuesBufferView];

					if ( sparse.count > accessor.count ||
						!elementsInside(sparse.indicesByteOffset, sparse.count, indexBytes, indexBytes, indices.byteLength) ||
						!elementsInside(sparse.valuesByteOffset, sparse.count, elementBytes, elementBytes, values.byteLength) )
					{
						return "the sparse data of the accessor #" + std::to_string(index) + " is out of its buffer views";
					}
				}
			}

			for ( size_t index = 0; index < document.meshes.size(); ++index )
			{
				for ( const auto & primitive : document.meshes[index].primitives )
				{
					if ( const auto position = primitive.attribute("POSITION") )
					{
						const auto count = document.accessors[*position].count;

						for ( const auto & [attribute, accessor] : primitive.attributes )
						{
							if ( document.accessors[accessor].count != count )
							{
								return "the attribute '" + attribute + "' of the mesh #" + std::to_string(index) + " does not have the POSITION count";
							}
						}
					}

					if ( primitive.indices && document.accessors[*primitive.indices].type != ElementType::Scalar )
					{
						return "the index accessor of the mesh #" + std::to_string(index) + " is not SCALAR";
					}
				}
			}

			for ( size_t index = 0; index < document.skins.size(); ++index )
			{
				const auto & skin = document.skins[index];

				for ( const auto joint : skin.joints )
				{
					if ( joint >= document.nodes.size() )
					{
						return "the skin #" + std::to_string(index) + " has an out-of-range joint node #" + std::to_string(joint);
					}
				}

				if ( skin.inverseBindMatrices )
				{
					const auto & accessor = document.accessors[*skin.inverseBindMatrices];

					if ( accessor.type != ElementType::Mat4 || accessor.componentType != static_cast< uint32_t >(ComponentType::Float) || accessor.count < skin.joints.size() )
					{
						return "the inverse bind matrices of the skin #" + std::to_string(index) + " are not at least one MAT4 FLOAT per joint";
					}
				}
			}

			for ( size_t index = 0; index < document.animations.size(); ++index )
			{
				const auto & animation = document.animations[index];

				for ( const auto & channel : animation.channels )
				{
					const auto & sampler = animation.samplers[channel.sampler];
					const auto outputType = document.accessors[sampler.output].type;
					const bool outputFits = channel.path == AnimationPath::Weights ||
						(channel.path == AnimationPath::Rotation ? outputType == ElementType::Vec4 : outputType == ElementType::Vec3);

					if ( document.accessors[sampler.input].type != ElementType::Scalar || !outputFits )
					{
						return "a sampler of the animation #" + std::to_string(index) + " has the wrong accessor type for its path";
					}
				}
			}

			return std::nullopt;
		}
	}

	bool
	dataURIBytes (std::string_view uri, std::vector< std::byte > & out)
	{
		const auto payload = dataURIPayload(uri);

		if ( payload )
		{
			Base::String::decodeBase64(*payload, out);
		}

		return payload.has_value();
	}

	bool
	readConfinedFile (const std::filesystem::path & directory, const std::filesystem::path & relative, uint64_t maximum, std::vector< std::byte > & out, std::string_view kind)
	{
		return readBeneath(directory, relative, std::nullopt, 0, {kind, maximum}, out) == BeneathRead::Read;
	}

	std::optional< std::filesystem::path >
	confinedURI (std::string_view uri, const std::filesystem::path & directory)
	{
		/* A scheme (letters, digits, "+", "-", "." before a ":" that comes before any "/") names no local file. */
		const auto colon = uri.find(':');

		if ( colon != std::string_view::npos && colon > 0 && uri.substr(0, colon).find('/') == std::string_view::npos )
		{
			const auto scheme = uri.substr(0, colon);
			const bool isScheme = std::isalpha(static_cast< unsigned char >(scheme[0])) != 0 &&
				std::all_of(scheme.begin(), scheme.end(), [] (char c) { return std::isalnum(static_cast< unsigned char >(c)) != 0 || c == '+' || c == '-' || c == '.'; });

			if ( isScheme )
			{
				return std::nullopt;
			}
		}

		/* A query or a fragment is no part of the file's name. */
		const auto decoded = Base::Network::PercentEncoding::decode(uri.substr(0, uri.find_first_of("?#")));

		if ( decoded.empty() || !Base::String::isValidUTF8(decoded) || decoded.find('\0') != std::string::npos )
		{
			return std::nullopt;
		}

		const auto relative = Base::IO::beneathRelativePath(std::filesystem::path{decoded});

		if ( !relative )
		{
			return std::nullopt;
		}

		return directory / *relative;
	}

	namespace
	{
		/**
		 * @brief parse() into a fresh document, which may already hold the file's bytes that data views; readable
		 * counts the bytes allocated from data's first (its size, or more when padding follows).
		 */
		std::optional< Asset >
		parseInto (std::unique_ptr< Document > document, std::span< const std::byte > data, size_t readable, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize)
		{
			std::string_view json{reinterpret_cast< const char * >(data.data()), data.size()};
			std::optional< std::span< const std::byte > > binary;
			std::string error;

			if ( isGLB && !splitGLB(data, json, binary, error) )
			{
				return refuse("Failed to parse '" + name + "' : " + error);
			}

			const auto jsonReadable = readable - static_cast< size_t >(reinterpret_cast< const std::byte * >(json.data()) - data.data());

			if ( !Internal::readDocument(json, jsonReadable, *document, error) )
			{
				return refuse("Failed to parse '" + name + "' : " + error);
			}

			/* Step: every required extension this loader lacks, named. */
			std::string missing;

			for ( const auto & extension : document->extensionsRequired )
			{
				if ( std::find(Internal::SupportedExtensions.begin(), Internal::SupportedExtensions.end(), extension) == Internal::SupportedExtensions.end() )
				{
					missing += (missing.empty() ? "" : ", ") + extension;
				}
			}

			if ( !missing.empty() )
			{
				TraceError{TracerTag} << "Failed to parse '" << name << "' : the asset requires an extension this loader does not support";

				return refuse("Required extension(s) this loader does not support : " + missing + ".");
			}

			if ( binary )
			{
				document->binaryChunkOffset = static_cast< uint64_t >(binary->data() - data.data());
			}

			/* Step: every URI must name UTF-8 text once percent-decoded (the buffers first, the first failure reported). */
			const auto notUTF8 = [] (bool hasURI, const std::string & uri) {
				return hasURI && !uri.starts_with("data:") && !Base::String::isValidUTF8(Base::Network::PercentEncoding::decode(uri));
			};
			const auto badBuffer = std::find_if(document->buffers.begin(), document->buffers.end(), [&notUTF8] (const Buffer & buffer) { return notUTF8(buffer.hasURI, buffer.uri); });
			const auto badImage = std::find_if(document->images.begin(), document->images.end(), [&notUTF8] (const Image & image) { return notUTF8(image.hasURI, image.uri); });

			if ( badBuffer != document->buffers.end() || badImage != document->images.end() )
			{
				const auto & uri = badBuffer != document->buffers.end() ? badBuffer->uri : badImage->uri;

				return refuse("The glTF '" + name + "' has a uri that is not UTF-8 once percent-decoded ('" + uri + "'), refused !");
			}

			/* Step: the buffers' bytes, then the images' URIs (read later). A large data URI of an image is read where
			 * the file's bytes lie when the document holds them, else copied now. */
			if ( !loadBuffers(*document, directory, binary, name, maxFileSize) )
			{
				return std::nullopt;
			}

			for ( auto & image : document->images )
			{
				if ( !image.liftedURI.empty() && !liesWithin(document->containerBytes(), image.liftedURI) )
				{
					image.uri.assign(std::exchange(image.liftedURI, {}));
				}
			}

			for ( size_t index = 0; index < document->images.size(); ++index )
			{
				const auto & image = document->images[index];

				if ( image.hasURI && !image.uri.starts_with("data:") && !confinedURI(image.uri, directory) )
				{
					return refuse("The image #" + std::to_string(index) + " of '" + name + "' has a uri outside of the asset's directory ('" + image.uri + "'), refused !");
				}
			}

			/* Step: references, hierarchy, then extents, each reporting its first failure. */
			if ( const auto detail = checkReferences(*document) )
			{
				return refuse("The glTF '" + name + "' is invalid, refused : " + *detail + ".");
			}

			if ( const auto detail = checkHierarchy(*document) )
			{
				return refuse("The glTF '" + name + "' has an invalid node hierarchy, refused : " + *detail + ".");
			}

			if ( const auto detail = checkExtents(*document) )
			{
				return refuse("The glTF '" + name + "' has inconsistent data extents, refused : " + *detail + ".");
			}

			Asset asset;
			asset.gltf = std::move(document);
			asset.meshoptCache = std::make_unique< MeshoptBufferCache >();

			return asset;
		}
	}

	namespace
	{
		/**
		 * @brief parse() of a file's bytes the document takes over into one of its members: a GLB's BIN chunk and the
		 * large base64 data URIs of its buffers and images are then read in place. With padded set, the storage's
		 * capacity past its size (readModelFile()'s zeroed padding) lets the parse read the text in place too.
		 */
		template< typename bytes_t >
		std::optional< Asset >
		parseTakenOver (bytes_t && data, bytes_t Document::* storage, bool padded, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize)
		{
			auto document = std::make_unique< Document >();

			/* The vector's storage moves with it: the view below stays on the same bytes. */
			auto & held = (*document).*storage;
			held = std::move(data);
			const std::span< const std::byte > bytes{held};

			return parseInto(std::move(document), bytes, padded ? held.capacity() : held.size(), directory, isGLB, name, maxFileSize);
		}
	}

	std::optional< Asset >
	parse (std::span< const std::byte > data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize)
	{
		return parseInto(std::make_unique< Document >(), data, data.size(), directory, isGLB, name, maxFileSize);
	}

	std::optional< Asset >
	parse (std::vector< std::byte > && data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize)
	{
		return parseTakenOver< std::vector< std::byte > >(std::move(data), &Document::container, false, directory, isGLB, name, maxFileSize);
	}

	std::optional< Asset >
	parse (UninitializedBytes && data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize)
	{
		return parseTakenOver< UninitializedBytes >(std::move(data), &Document::readContainer, true, directory, isGLB, name, maxFileSize);
	}

	bool
	readModelFile (const std::filesystem::path & path, UninitializedBytes & out, uint64_t maxFileSize)
	{
		/* Non-blocking: a FIFO named as the model is refused by the check that follows rather than waited on. */
		const Base::IO::FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
		struct stat status{};

		if ( !file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) )
		{
			TraceError{TracerTag} << "Failed to open '" << path.string() << "' !";

			return false;
		}

		auto length = static_cast< uint64_t >(status.st_size);

		if ( const auto refusal = Base::IO::readLimitRefusal(path, length, {"glTF", maxFileSize, MaxFileSizeKey}); refusal.has_value() )
		{
			TraceError{TracerTag} << *refusal;

			return false;
		}

		/* Step: a GLB's header before its body; a shorter file is left to the parser, which says so. */
		if ( Base::IO::getFileExtension(path, true) == "glb" && length >= GLBHeaderBytes )
		{
			std::vector< std::byte > header;

			if ( !readFromStart(file.get(), GLBHeaderBytes, header) )
			{
				TraceError{TracerTag} << "Failed to read the header of '" << path.string() << "' !";

				return false;
			}

			const std::span< const std::byte > headerBytes{header};
			const uint64_t declared = readU32(headerBytes, 8);

			if ( readU32(headerBytes, 0) != GLBMagic || readU32(headerBytes, 4) != 2 || declared > length )
			{
				TraceError{TracerTag} << "The GLB '" << path.string() << "' is refused before its body is read : " <<
					(declared > length ? "its header declares " + std::to_string(declared) + " bytes where the file holds " + std::to_string(length) : std::string{"the file is not a GLB container of version 2"}) << " !";

				return false;
			}

			length = declared;
		}

		/* Step: the bytes, in storage sized once with the parse's padding, zeroed past them (resizing stays within it). */
		out.clear();
		out.reserve(length + ParsePaddingBytes);

		if ( !readFromStart(file.get(), length, out) )
		{
			TraceError{TracerTag} << "Failed to read '" << path.string() << "' whole !";

			return false;
		}

		out.resize(length + ParsePaddingBytes);
		std::fill(out.begin() + static_cast< ptrdiff_t >(length), out.end(), std::byte{0});
		out.resize(length);

		return true;
	}

	namespace
	{
		/** @brief True when a compressed view's source lies in its buffer and its count fills the view; false after a message. */
		[[nodiscard]]
		bool
		decodable (const Document & document, const BufferView & bufferView)
		{
			const auto & meshopt = *bufferView.meshopt;
			const auto size = bufferSize(document, meshopt.buffer);

			if ( size == 0 || !inside(meshopt.byteOffset, meshopt.byteLength, size) )
			{
				TraceError{TracerTag} << "A meshopt-compressed buffer view points outside of its buffer !";

				return false;
			}

			if ( meshopt.byteStride == 0 || meshopt.count > bufferView.byteLength / meshopt.byteStride || meshopt.count * meshopt.byteStride != bufferView.byteLength )
			{
				TraceError{TracerTag} << "A meshopt-compressed buffer view declares " << bufferView.byteLength << " bytes but its element count implies " << meshopt.count * meshopt.byteStride << " !";

				return false;
			}

			return true;
		}

		/** @brief Decodes a view decodable() accepted into output, count × byteStride bytes; false after a message. */
		[[nodiscard]]
		bool
		decodeChecked (const Document & document, const MeshoptCompression & meshopt, std::byte * output)
		{
			const auto * source = reinterpret_cast< const unsigned char * >(document.bufferBytes(meshopt.buffer).data() + meshopt.byteOffset);
			int result = 0;

			switch ( meshopt.mode )
			{
				case MeshoptMode::Attributes :
					result = meshopt_decodeVertexBuffer(output, meshopt.count, meshopt.byteStride, source, meshopt.byteLength);
					break;

				case MeshoptMode::Triangles :
					result = meshopt_decodeIndexBuffer(output, meshopt.count, meshopt.byteStride, source, meshopt.byteLength);
					break;

				case MeshoptMode::Indices :
					result = meshopt_decodeIndexSequence(output, meshopt.count, meshopt.byteStride, source, meshopt.byteLength);
					break;
			}

			if ( result != 0 )
			{
				TraceError{TracerTag} << "The meshopt codec rejected a buffer view (error " << result << ") !";

				return false;
			}

			switch ( meshopt.filter )
			{
				case MeshoptFilter::Octahedral :
					meshopt_decodeFilterOct(output, meshopt.count, meshopt.byteStride);
					break;

				case MeshoptFilter::Quaternion :
					meshopt_decodeFilterQuat(output, meshopt.count, meshopt.byteStride);
					break;

				case MeshoptFilter::Exponential :
					meshopt_decodeFilterExp(output, meshopt.count, meshopt.byteStride);
					break;

				case MeshoptFilter::Color :
					/* Refused by parse(): 0.18 has no decoder for it. */
					return false;

				case MeshoptFilter::None :
					break;
			}

			return true;
		}
	}

	ByteSpan
	MeshoptBufferCache::view (const Document & document, uint64_t bufferViewIndex)
	{
		if ( bufferViewIndex >= document.bufferViews.size() )
		{
			return {};
		}

		const auto & view = document.bufferViews[bufferViewIndex];

		if ( !view.meshopt )
		{
			const auto bytes = document.bufferBytes(view.buffer);

			return inside(view.byteOffset, view.byteLength, bytes.size()) ? bytes.subspan(view.byteOffset, view.byteLength) : ByteSpan{};
		}

		if ( const auto found = decoded.find(bufferViewIndex); found != decoded.end() )
		{
			return found->second;
		}

		auto & entry = decoded[bufferViewIndex];

		if ( !decode(document, view, entry) )
		{
			this->keepFailure(bufferViewIndex, view);
		}

		return entry;
	}

	bool
	MeshoptBufferCache::decodeInto (const Document & document, uint64_t bufferViewIndex, std::span< std::byte > output)
	{
		if ( bufferViewIndex >= document.bufferViews.size() || decoded.contains(bufferViewIndex) )
		{
			return false;
		}

		const auto & view = document.bufferViews[bufferViewIndex];

		if ( !view.meshopt || output.size() != view.byteLength )
		{
			return false;
		}

		if ( !decode(document, view, output) )
		{
			this->keepFailure(bufferViewIndex, view);

			return false;
		}

		return true;
	}

	void
	MeshoptBufferCache::keepFailure (uint64_t bufferViewIndex, const BufferView & view)
	{
		TraceError{TracerTag} << "Unable to decode the meshopt-compressed buffer view " << bufferViewIndex << " !";
		decoded[bufferViewIndex].assign(view.byteLength, std::byte{0});
		failed = true;
	}

	bool
	MeshoptBufferCache::decode (const Document & document, const BufferView & bufferView, DecodedBytes & output)
	{
		if ( !bufferView.meshopt || !decodable(document, bufferView) )
		{
			return false;
		}

		output.resize(bufferView.byteLength);

		return decodeChecked(document, *bufferView.meshopt, output.data());
	}

	bool
	MeshoptBufferCache::decode (const Document & document, const BufferView & bufferView, std::span< std::byte > output)
	{
		return bufferView.meshopt && output.size() == bufferView.byteLength && decodable(document, bufferView) && decodeChecked(document, *bufferView.meshopt, output.data());
	}

	ByteSpan
	bufferView (Asset & asset, uint64_t bufferViewIndex)
	{
		if ( asset.gltf == nullptr || asset.meshoptCache == nullptr )
		{
			return {};
		}

		return asset.meshoptCache->view(*asset.gltf, bufferViewIndex);
	}

	bool
	buffersFailed (const Asset & asset) noexcept
	{
		return asset.meshoptCache != nullptr && asset.meshoptCache->failed;
	}

	void
	releaseBuffers (Asset & asset)
	{
		if ( asset.meshoptCache == nullptr )
		{
			return;
		}

		if ( !asset.meshoptCache->decoded.empty() )
		{
			uint64_t total = 0;

			for ( const auto & entry : asset.meshoptCache->decoded )
			{
				total += entry.second.size();
			}

			TraceInfo{TracerTag} << "Released " << total / 1048576 << " MiB of decoded data from " << asset.meshoptCache->decoded.size() << " meshopt-compressed buffer view(s).";
		}

		asset.meshoptCache.reset();
	}
}
