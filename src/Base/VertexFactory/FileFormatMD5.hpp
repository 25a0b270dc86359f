/*
 * Turns MD5 mesh text into a skinned shape. loadMD5() walks the text line by line with one shared
 * offset, which the joint run and parseMD5Mesh() move forward past the blocks they consume. Each
 * declared count goes through exceedsStream() and then runRefusal() before a vector is sized on
 * it. Once the text is used up, checkMD5References() tests the indices, and the bind matrices,
 * skeleton, skin and vertices are built from them without further bounds checks. Helpers hand
 * failure messages back as strings, and loadMD5() logs them unless the read was asked to stop.
 */
#pragma once

/* The MD5 mesh loader of FileFormatMDx: included at the end of FileFormatMDx.hpp. */

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "TextParsing.hpp"

namespace Ovl::Base::VertexFactory
{
	namespace MD5Internal
	{
		/* A line read as whitespace-separated values, classic locale; a value that fails reads as 0. */
		class LineReader final
		{
			public:

				// The line is copied into the stream, so the view need not outlive the
				// constructor.
				explicit
				LineReader (std::string_view line)
					: m_stream{std::string{line}}
				{
					// A new stream takes the global locale, under which "0.5" could stop at the
					// point if the decimal separator is a comma.
					m_stream.imbue(std::locale::classic());
				}

				template< typename value_t >
				LineReader &
				operator>> (value_t & value)
				{
					// Reads into a local first, because a failed extraction may still store
					// something: a number too large for int32_t leaves the type's maximum behind.
					// The failure state is not cleared, so once a value fails, the later ones on
					// that line read as 0 too.
					value_t read{};
					m_stream >> read;
					value = m_stream.fail() ? value_t{} : read;

					return *this;
				}

			private:

				std::istringstream m_stream;
		};

		/* Hamilton product of quaternions held as (x, y, z, w). */
		inline std::array< double, 4 >
		multiply (const std::array< double, 4 > & a, const std::array< double, 4 > & b) noexcept
		{
			// The order of the factors matters: (1, 0, 0, 0) times (0, 1, 0, 0) gives (0, 0, 1,
			// 0), and swapping them gives (0, 0, -1, 0).
			return {
				a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
				a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
				a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
				a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]
			};
		}

		/* q · (v, 0) · q̄, without normalising q. */
		inline std::array< float, 3 >
		rotate (const std::array< float, 4 > & q, const std::array< float, 3 > & v) noexcept
		{
			// The products are worked out in double and narrowed at the end. A quaternion of
			// length s scales the vector by s², so the length is kept only for unit input. For
			// example (0, 0, 0.7071, -0.7071) turns (1, 0, 0) into about (0, -1, 0).
			const std::array< double, 4 > quaternion{q[0], q[1], q[2], q[3]};
			const std::array< double, 4 > conjugate{-q[0], -q[1], -q[2], q[3]};
			const auto result = multiply(multiply(quaternion, {v[0], v[1], v[2], 0.0}), conjugate);

			return {static_cast< float >(result[0]), static_cast< float >(result[1]), static_cast< float >(result[2])};
		}

		/* w = −√(1 − x² − y² − z²), 0 when the radicand is negative. */
		inline bool
		contains (std::string_view haystack, std::string_view needle) noexcept
		{
			return haystack.find(needle) != std::string_view::npos;
		}

		/* The count of a "numXxx N" line. */
		inline int64_t
		readCount (std::string_view countLine)
		{
			// The first word is dropped whatever it is: "numverts 24" gives 24. A missing or
			// unreadable number gives 0, and a negative one is returned as it stands; the callers'
			// cast to uint64_t makes it huge, so that exceedsStream() refuses it.
			std::string word;
			int64_t count = 0;
			LineReader{countLine} >> word >> count;

			return count;
		}

		/* The fewest bytes of an element line, its line end included ("\"\"0(0 0 0)(0 0 0)", "vert 0(0 0)0 0",
		 * "tri 0 0 0 0", "weight 0 0 0(0 0 0)", each rounded down): what a declared count needs of the file. */
		inline constexpr uint64_t MinimumJointLineBytes{16};
		inline constexpr uint64_t MinimumVertexLineBytes{10};
		inline constexpr uint64_t MinimumTriangleLineBytes{8};
		inline constexpr uint64_t MinimumWeightLineBytes{12};

		/* Why a declared count cannot be read from the text that follows offset, before anything is sized on it. */
		enum class RunFit : uint8_t
		{
			Fits,
			/* The text ends, or the block closes, before that many lines. */
			FewerLines,
			/* That many lines are there but too short to be element lines. */
			FewerBytes
		};

		/* Walks at most count lines from offset (those readRun() would read) without keeping any. */
		inline RunFit
		runFits (std::string_view text, size_t offset, uint64_t count, uint64_t minimumLineBytes) noexcept
		{
			// offset is a copy here, so the walk leaves the caller's position at the first element
			// line, ready for readRun().
			const auto start = offset;

			for ( uint64_t index = 0; index < count; ++index )
			{
				std::string_view element;

				// A "}" anywhere in the line ends the block, the same test as in readRun(), so
				// both agree on which lines count.
				if ( !TextParsing::nextLine(text, offset, element) || contains(element, "}") )
				{
					return RunFit::FewerLines;
				}
			}

			// Dividing the bytes walked avoids the overflow that count * minimumLineBytes could
			// cause. With 10 vertices over 95 bytes, 95 / 10 is 9, and 10 > 9 gives FewerBytes;
			// 100 bytes would fit. A count of 0 walks nothing and fits.
			return count > (offset - start) / minimumLineBytes ? RunFit::FewerBytes : RunFit::Fits;
		}

		/* The refusal of a declared count the text after offset cannot hold (kind: "joint", "vertex", "triangle",
		 * "weight"), or nullptr: its lines are walked before anything is allocated for them. */
		inline const char *
		runRefusal (std::string_view text, size_t offset, uint64_t count, uint64_t minimumLineBytes, std::string_view kind) noexcept
		{
			struct Messages
			{
				std::string_view kind;
				const char * fewerLines;
				const char * fewerBytes;
			};

			static constexpr std::array< Messages, 4 > Table{{
				{"joint", "loadMD5(), fewer joint lines than declared !", "loadMD5(), the joint lines declared are too short to be joints !"},
				{"vertex", "loadMD5(), fewer vertex lines than declared !", "loadMD5(), the vertex lines declared are too short to be vertices !"},
				{"triangle", "loadMD5(), fewer triangle lines than declared !", "loadMD5(), the triangle lines declared are too short to be triangles !"},
				{"weight", "loadMD5(), fewer weight lines than declared !", "loadMD5(), the weight lines declared are too short to be weights !"}}};

			// kind has to equal one of the four table entries exactly; a new kind of element needs
			// its own row here.
			const auto * messages = std::find_if(Table.begin(), Table.end(), [kind] (const Messages & entry) { return entry.kind == kind; });

			switch ( runFits(text, offset, count, minimumLineBytes) )
			{
				case RunFit::Fits :
					return nullptr;

				case RunFit::FewerLines :
					return messages->fewerLines;

				case RunFit::FewerBytes :
					return messages->fewerBytes;
			}

			return nullptr;
		}

		/* Reads a counted run of element lines; false when the text ends, a "}" comes first or the read is asked to stop. */
		template< typename parse_t >
		bool
		readRun (std::string_view text, size_t & offset, uint64_t count, parse_t && parse, StopPoll & stop)
		{
			for ( uint64_t index = 0; index < count; ++index )
			{
				std::string_view element;

				// The stop is polled before a line is taken. Callers can't tell a stop from
				// missing lines by the false alone, so loadMD5() asks m_stop.requested() before it
				// logs anything.
				if ( stop.step() )
				{
					return false;
				}

				if ( !TextParsing::nextLine(text, offset, element) || contains(element, "}") )
				{
					return false;
				}

				// The parser gets the line's place in the run, not the number written in the file.
				// After the last element, offset stands on the line that follows, so the closing
				// "}" is left to the caller's loop.
				parse(index, element);
			}

			return true;
		}

		inline float
		computeW (float x, float y, float z) noexcept
		{
			// The file gives three components of a unit quaternion, and the fourth follows with a
			// negative sign: (0.5, 0.5, 0.5) leaves 0.25, so w is -0.5. Rounding can push the
			// radicand slightly below 0, where the square root would be NaN; 0 is returned
			// instead.
			const auto radicand = 1.0F - x * x - y * y - z * z;

			return radicand < 0.0F ? 0.0F : -std::sqrt(radicand);
		}
	}

	// Goes through a matrix because the change of axes is a permutation of rows and columns. The
	// permutation is cyclic, so it mirrors nothing and the result is still a rotation.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	Math::Quaternion< vertex_data_t >
	FileFormatMDx< vertex_data_t, index_data_t >::md5ToEngineRotation (const std::array< float, 4 > & orientation) noexcept
	{
		const Math::Quaternion< vertex_data_t > file{orientation[0], orientation[1], orientation[2], orientation[3]};
		const auto rotation = file.toMatrix3();

		/* P maps file axes to engine axes: (x, y, z) → (y, z, x), so engine axis i is file axis (i + 1) mod 3. */
		Math::Matrix< 3, vertex_data_t > engine;

		for ( size_t row = 0; row < 3; ++row )
		{
			for ( size_t column = 0; column < 3; ++column )
			{
				// Rows and columns shift together, which is P · R · Pᵀ. engine(0, 0) comes from
				// rotation(1, 1) and engine(2, 0) from rotation(0, 1), so a turn about the file's
				// z axis becomes one about the engine's y axis.
				engine(row, column) = rotation((row + 1) % 3, (column + 1) % 3);
			}
		}

		Math::Quaternion< vertex_data_t > result;
		result = engine;

		return result;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	bool
	FileFormatMDx< vertex_data_t, index_data_t >::loadMD5 (std::string_view text, IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result)
	{
		using MD5Internal::LineReader;

		std::vector< md5_joint_t > joints;
		std::vector< md5_mesh_t > meshes;
		// Stays 0 until a "numJoints" line is met, so that line has to come before the "joints {"
		// block it counts.
		int64_t declaredJoints = 0;
		size_t offset = 0;
		std::string_view line;

		using MD5Internal::contains;
		using MD5Internal::readCount;

		// Ties the free readRun() to this call's text, offset and stop poll. offset is captured by
		// reference, so the main loop resumes after the last joint line.
		const auto readRun = [this, &text, &offset] (uint64_t count, auto && parse) {
			return MD5Internal::readRun(text, offset, count, parse, m_stop);
		};

		while ( TextParsing::nextLine(text, offset, line) )
		{
			if ( m_stop.step() )
			{
				return false;
			}

			if ( line.size() >= 9 && contains(line, "numJoints") )
			{
				declaredJoints = readCount(line);
			}
			else if ( line.size() >= 9 && contains(line, "numMeshes") )
			{
				// The declared number of meshes is not used; the "mesh {" blocks found decide how
				// many there are.
				continue;
			}
			else if ( contains(line, "joints {") )
			{
				const auto count = static_cast< uint64_t >(declaredJoints);

				if ( exceedsStream(stream, count) )
				{
					return failure("loadMD5(), joint count exceeds the stream size !");
				}

				// The size test above is a quick upper bound; this one walks the lines that are
				// really there, so the memory taken for joints is in proportion to text present in
				// the file.
				if ( const auto * error = MD5Internal::runRefusal(text, offset, count, MD5Internal::MinimumJointLineBytes, "joint") )
				{
					return failure(error);
				}

				joints.assign(count, md5_joint_t{});

				const auto parsed = readRun(count, [&joints] (uint64_t index, std::string_view element) {
					auto & joint = joints[index];
					// The name is cut out by its quotes before the numbers are read, since a name
					// with a space would shift each value after it when split on whitespace.
					const auto open = element.find('"');
					const auto close = open == std::string_view::npos ? std::string_view::npos : element.find('"', open + 1);
					std::string_view rest = element;

					if ( close != std::string_view::npos )
					{
						joint.name = std::string{element.substr(open + 1, close - open - 1)};
						rest = element.substr(close + 1);
					}

					char mark = 0;
					// mark swallows the brackets between the values. From -1 ( 0 0 10 ) ( -0.5
					// -0.5 -0.5 ) come parent -1, position (0, 0, 10) and three orientation
					// components, from which the next line derives w = -0.5.
					LineReader{rest} >> joint.parentIndex >> mark >> joint.position[0] >> joint.position[1] >> joint.position[2] >> mark >> mark >> joint.orientation[0] >> joint.orientation[1] >> joint.orientation[2];
					joint.orientation[3] = MD5Internal::computeW(joint.orientation[0], joint.orientation[1], joint.orientation[2]);
				});

				if ( !parsed )
				{
					// A stop returns false without a message, as the interface demands.
					// runRefusal() has already found the lines, so a stop is the usual way to get
					// here.
					return m_stop.requested() ? false : failure("loadMD5(), fewer joint lines than declared !");
				}
			}
			else if ( contains(line, "mesh {") )
			{
				md5_mesh_t mesh;

				if ( const auto * error = parseMD5Mesh(text, offset, stream, mesh) )
				{
					return m_stop.requested() ? false : failure(error);
				}

				meshes.push_back(std::move(mesh));
			}
		}

		/* Cross-references. */
		if ( joints.empty() || meshes.empty() )
		{
			return failure("loadMD5(), no joint or no mesh was parsed !");
		}

		// Runs after the whole text is parsed, so meshes may come before the joints in the file.
		// It has to come before the code below, which uses parents, weight ranges, joint numbers
		// and corners as plain indices.
		if ( const auto * error = checkMD5References(joints, meshes) )
		{
			return failure(error);
		}

		uint64_t vertexTotal = 0;
		uint64_t triangleTotal = 0;

		for ( const auto & mesh : meshes )
		{
			vertexTotal += mesh.vertices.size();
			triangleTotal += mesh.triangles.size();
		}

		auto & shape = result.shape;

		// Vertices the shape already holds count too, as the new ones are appended after them.
		// With a 16-bit index type a total of 65534 passes and 65535 is refused, so the casts to
		// index_data_t below lose nothing.
		if ( shape.vertices().size() + vertexTotal >= std::numeric_limits< index_data_t >::max() )
		{
			return failure("loadMD5(), too many vertices for the index type !");
		}

		/* Bind pose in engine space. */
		using Matrix4 = Math::Matrix< 4, vertex_data_t >;

		std::vector< Matrix4 > bindMatrices(joints.size());
		Animation::Skeleton< vertex_data_t > skeleton;
		Animation::Skin< vertex_data_t > skin;
		skeleton.joints.resize(joints.size());

		for ( size_t index = 0; index < joints.size(); ++index )
		{
			bindMatrices[index] = Math::composeTRS(md5EngineAxes(joints[index].position) * vertex_data_t(0.01), md5ToEngineRotation(joints[index].orientation), Vector3{1, 1, 1});
		}

		// A second loop, because a parent may stand after its child in the list and its bind
		// matrix has to exist by now.
		for ( size_t index = 0; index < joints.size(); ++index )
		{
			auto & joint = skeleton.joints[index];
			const auto parent = joints[index].parentIndex;
			// Joint poses in the file are relative to the model, whereas the skeleton stores them
			// relative to the parent. With no rotation, a parent at (0, 1, 0) and a child at (0,
			// 3, 0) give a local translation of (0, 2, 0). A root, with parent -1, keeps its own
			// matrix.
			const auto local = parent == -1 ? bindMatrices[index] : bindMatrices[static_cast< size_t >(parent)].inverse() * bindMatrices[index];
			const auto decomposition = Math::decomposeTRS(local);

			joint.name = joints[index].name;
			joint.parentIndex = parent;
			joint.localTranslation = decomposition.translation;
			joint.localRotation = decomposition.rotation;
			joint.localScale = decomposition.scale;
			joint.matrix = bindMatrices[index].inverse();

			// Skin slot and skeleton joint share the same number, so the joint index of a weight
			// can serve directly as a vertex influence.
			skin.joints.push_back(static_cast< int32_t >(index));
			skin.inverseBindMatrices.push_back(joint.matrix);
		}

		skeleton.buildNameIndex();

		/* Vertices and triangles, mesh after mesh. */
		auto & vertices = shape.vertices();
		auto & triangles = shape.triangles();
		vertices.reserve(vertices.size() + vertexTotal);
		triangles.reserve(triangles.size() + triangleTotal);

		for ( const auto & mesh : meshes )
		{
			// Taken before this mesh's vertices are added. Corners are numbered from 0 within each
			// mesh: with 100 vertices already in the shape, corner 5 becomes 105.
			const auto base = static_cast< index_data_t >(vertices.size());

			for ( const auto & fileVertex : mesh.vertices )
			{
				vertices.push_back(md5Vertex(fileVertex, mesh, joints));
			}

			for ( const auto & fileTriangle : mesh.triangles )
			{
				ShapeTriangle< vertex_data_t, index_data_t > triangle;
				// Corners 2, 1, 0 reverse the winding, in line with the binary loaders.
				triangle.vertexIndices = {
					static_cast< index_data_t >(base + static_cast< index_data_t >(fileTriangle[2])),
					static_cast< index_data_t >(base + static_cast< index_data_t >(fileTriangle[1])),
					static_cast< index_data_t >(base + static_cast< index_data_t >(fileTriangle[0]))
				};
				triangles.push_back(triangle);
			}
		}

		shape.setHasTextureCoordinates(true);
		// The file carries no normals, and md5Vertex() leaves them at zero. The triangle spaces
		// are computed first, then the vertex ones.
		static_cast< void >(shape.computeTriangleTBNSpace());
		static_cast< void >(shape.computeVertexTBNSpace());
		shape.updateProperties();

		if ( triangles.empty() )
		{
			return failure("loadMD5(), the resulting geometry has no triangle !");
		}

		skin.rootTransform = Matrix4{};
		// Skeleton and skin reach the result only here, so a failure above leaves both untouched,
		// while the shape may already have been extended.
		result.skeleton = std::move(skeleton);
		result.skin = std::move(skin);

		return true;
	}

	// Computes the bind position as the sum of bias * (joint position + rotated weight offset)
	// over the vertex's run of weights. Two weights of bias 0.5 that place the point at (0, 0, 0)
	// and (2, 0, 0) give (1, 0, 0). The indices must have passed checkMD5References().
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	ShapeVertex< vertex_data_t >
	FileFormatMDx< vertex_data_t, index_data_t >::md5Vertex (const md5_vertex_t & fileVertex, const md5_mesh_t & mesh, const std::vector< md5_joint_t > & joints)
	{
		struct WeightEntry
		{
			int32_t jointIndex;
			float bias;
		};

		std::vector< WeightEntry > strongest;
		std::array< float, 3 > position{};

		for ( int32_t offsetInRun = 0; offsetInRun < fileVertex.weightCount; ++offsetInRun )
		{
			const auto & weight = mesh.weights[static_cast< size_t >(fileVertex.firstWeight + offsetInRun)];
			const auto & joint = joints[static_cast< size_t >(weight.jointIndex)];
			const auto rotated = MD5Internal::rotate(joint.orientation, weight.position);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				position[axis] += weight.bias * (joint.position[axis] + rotated[axis]);
			}

			strongest.push_back({weight.jointIndex, weight.bias});
		}

		ShapeVertex< vertex_data_t > vertex;
		// The sum stays in file axes and units until this point, because the joints and weight
		// offsets are stored that way.
		vertex.position = md5EngineAxes(position) * vertex_data_t(0.01);
		vertex.tangent = {1, 0, 0};
		vertex.normal = {0, 0, 0};
		vertex.textureCoordinates = {fileVertex.textureCoordinates[0], fileVertex.textureCoordinates[1], 0};
		vertex.handedness = 1;

		if ( strongest.size() <= 4 )
		{
			// Up to four influences keep the file's order and biases unchanged. A vertex with no
			// weight has no influence set here and sits at the origin.
			for ( size_t slot = 0; slot < strongest.size(); ++slot )
			{
				vertex.influences[slot] = strongest[slot].jointIndex;
				vertex.weights[slot] = static_cast< vertex_data_t >(strongest[slot].bias);
			}
		}
		else
		{
			// The position above used every weight; only the influences are cut to four. Biases
			// 0.4, 0.3, 0.15, 0.1 and 0.05 lose the last one, and the rest are divided by 0.95, so
			// 0.4 becomes about 0.421.
			std::partial_sort(strongest.begin(), strongest.begin() + 4, strongest.end(), [] (const WeightEntry & a, const WeightEntry & b) {
				return a.bias > b.bias;
			});

			const auto sum = 0.0F + strongest[0].bias + strongest[1].bias + strongest[2].bias + strongest[3].bias;

			// Guards the division: when the four largest biases add up to 0 or less, the
			// influences keep their defaults.
			if ( sum > 0.0F )
			{
				for ( size_t slot = 0; slot < 4; ++slot )
				{
					vertex.influences[slot] = strongest[slot].jointIndex;
					vertex.weights[slot] = static_cast< vertex_data_t >(strongest[slot].bias / sum);
				}
			}
		}

		return vertex;
	}

	// Handles the counted sections in whatever order they appear, and a repeated one replaces the
	// earlier. Indices are stored unchecked, since the joints may not be known yet. The end of the
	// text closes the block as "}" does.
	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	const char *
	FileFormatMDx< vertex_data_t, index_data_t >::parseMD5Mesh (std::string_view text, size_t & offset, IO::ByteStream & stream, md5_mesh_t & mesh)
	{
		using MD5Internal::LineReader;

		std::string_view meshLine;

		while ( TextParsing::nextLine(text, offset, meshLine) )
		{
			if ( meshLine.empty() )
			{
				continue;
			}

			if ( MD5Internal::contains(meshLine, "}") )
			{
				break;
			}

			// Shader lines are dropped before the keyword tests, so a path that contains
			// "numtris", for example, is not taken for a count.
			if ( meshLine.size() < 6 || MD5Internal::contains(meshLine, "shader") )
			{
				continue;
			}

			if ( meshLine.size() >= 8 && MD5Internal::contains(meshLine, "numverts") )
			{
				const auto count = static_cast< uint64_t >(MD5Internal::readCount(meshLine));

				if ( exceedsStream(stream, count) )
				{
					return "loadMD5(), vertex count exceeds the stream size !";
				}

				if ( const auto * error = MD5Internal::runRefusal(text, offset, count, MD5Internal::MinimumVertexLineBytes, "vertex") )
				{
					return error;
				}

				mesh.vertices.assign(count, md5_vertex_t{});

				const auto parsed = MD5Internal::readRun(text, offset, count, [&mesh] (uint64_t index, std::string_view element) {
					auto & vertex = mesh.vertices[index];
					std::string word;
					int64_t number = 0;
					char mark = 0;
					// "vert 0 ( 0.5 0.25 ) 12 3" gives texture coordinates (0.5, 0.25), first
					// weight 12 and three weights. The vertex's own number is read and ignored.
					LineReader{element} >> word >> number >> mark >> vertex.textureCoordinates[0] >> vertex.textureCoordinates[1] >> mark >> vertex.firstWeight >> vertex.weightCount;
				}, m_stop);

				if ( !parsed )
				{
					// Also the answer when the read is asked to stop; loadMD5() then discards the
					// text instead of logging it.
					return "loadMD5(), fewer vertex lines than declared !";
				}
			}
			else if ( MD5Internal::contains(meshLine, "numtris") )
			{
				const auto count = static_cast< uint64_t >(MD5Internal::readCount(meshLine));

				if ( exceedsStream(stream, count) )
				{
					return "loadMD5(), triangle count exceeds the stream size !";
				}

				if ( const auto * error = MD5Internal::runRefusal(text, offset, count, MD5Internal::MinimumTriangleLineBytes, "triangle") )
				{
					return error;
				}

				mesh.triangles.assign(count, std::array< int32_t, 3 >{});

				const auto parsed = MD5Internal::readRun(text, offset, count, [&mesh] (uint64_t index, std::string_view element) {
					auto & triangle = mesh.triangles[index];
					std::string word;
					int64_t number = 0;
					// "tri 0 2 1 0" stores the corners 2, 1, 0; the first number is the triangle's
					// own and is ignored.
					LineReader{element} >> word >> number >> triangle[0] >> triangle[1] >> triangle[2];
				}, m_stop);

				if ( !parsed )
				{
					return "loadMD5(), fewer triangle lines than declared !";
				}
			}
			else if ( meshLine.size() >= 10 && MD5Internal::contains(meshLine, "numweights") )
			{
				const auto count = static_cast< uint64_t >(MD5Internal::readCount(meshLine));

				if ( exceedsStream(stream, count) )
				{
					return "loadMD5(), weight count exceeds the stream size !";
				}

				if ( const auto * error = MD5Internal::runRefusal(text, offset, count, MD5Internal::MinimumWeightLineBytes, "weight") )
				{
					return error;
				}

				mesh.weights.assign(count, md5_weight_t{});

				const auto parsed = MD5Internal::readRun(text, offset, count, [&mesh] (uint64_t index, std::string_view element) {
					auto & weight = mesh.weights[index];
					std::string word;
					int64_t number = 0;
					char mark = 0;
					// "weight 0 3 0.75 ( 1 2 3 )" binds to joint 3 with bias 0.75 at (1, 2, 3) in
					// that joint's space.
					LineReader{element} >> word >> number >> weight.jointIndex >> weight.bias >> mark >> weight.position[0] >> weight.position[1] >> weight.position[2];
				}, m_stop);

				if ( !parsed )
				{
					return "loadMD5(), fewer weight lines than declared !";
				}
			}
		}

		return nullptr;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	const char *
	FileFormatMDx< vertex_data_t, index_data_t >::checkMD5References (const std::vector< md5_joint_t > & joints, const std::vector< md5_mesh_t > & meshes)
	{
		const auto jointCount = static_cast< int64_t >(joints.size());

		for ( const auto & joint : joints )
		{
			// -1 marks a root. Only the range is tested here, not whether the parent precedes its
			// child.
			if ( joint.parentIndex != -1 && (joint.parentIndex < 0 || joint.parentIndex >= jointCount) )
			{
				return "loadMD5(), joint parent index out of range !";
			}
		}

		for ( const auto & mesh : meshes )
		{
			for ( const auto & weight : mesh.weights )
			{
				if ( weight.jointIndex < 0 || weight.jointIndex >= jointCount )
				{
					return "loadMD5(), weight joint index out of range !";
				}
			}

			for ( const auto & vertex : mesh.vertices )
			{
				// The sum is made in 64 bits, since two large int32_t values could overflow. The
				// range may end exactly at the last weight: with 10 weights, first 8 and count 2
				// pass, while count 3 is refused.
				if ( vertex.firstWeight < 0 || vertex.weightCount < 0 || static_cast< int64_t >(vertex.firstWeight) + vertex.weightCount > static_cast< int64_t >(mesh.weights.size()) )
				{
					return "loadMD5(), vertex weight range out of bounds !";
				}
			}

			for ( const auto & triangle : mesh.triangles )
			{
				for ( const auto index : triangle )
				{
					if ( index < 0 || static_cast< uint64_t >(index) >= mesh.vertices.size() )
					{
						return "loadMD5(), triangle vertex index out of range !";
					}
				}
			}
		}

		return nullptr;
	}
}
